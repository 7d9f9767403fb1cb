#include "NeuroPattern.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace lumivex {

namespace {

void CheckIndex(std::int32_t i, const TNeuroValueArray& values) {
  if (i < 0 || static_cast<std::size_t>(i) >= values.size()) throw ERangeError();
}

void ReadValues(TStream& stream, std::int32_t count, TNeuroValueArray& values) {
  constexpr std::int32_t Chunk = 8192;
  values.reserve(static_cast<std::size_t>(std::min(count, Chunk)));
  for (std::int32_t i = 0; i < count; ++i) values.push_back(ReadDouble(stream));
}

}  // namespace

TNeuroPattern::TNeuroPattern(std::int32_t inputCount, std::int32_t outputCount)
    : TCustomNeuroObject(NextPatternID()) {
  AllocValueArray(inputCount, Inputs);
  AllocValueArray(outputCount, Outputs);
}

TNeuroPattern::~TNeuroPattern() {
  Inputs.clear();
  Outputs.clear();
}

std::unique_ptr<TNeuroPattern> TNeuroPattern::CreateFromStream(TStream& stream) {
  std::unique_ptr<TNeuroPattern> pattern(new TNeuroPattern());
  pattern->LoadFromStream(stream);
  return pattern;
}

std::int32_t TNeuroPattern::NextID() { return NextPatternID(); }

void TNeuroPattern::SaveToStream(TStream& stream) {
  WriteInt32(stream, InputCount());
  WriteInt32(stream, OutputCount());
  for (const double value : Inputs) WriteDouble(stream, value);
  for (const double value : Outputs) WriteDouble(stream, value);
}

void TNeuroPattern::LoadFromStream(TStream& stream) {
  const std::int32_t inputCount = ReadInt32(stream);
  const std::int32_t outputCount = ReadInt32(stream);
  if (inputCount < 0 || outputCount < 0) throw ERangeError();
  // A count the stream cannot hold is a short read, found before allocating.
  if (8 * (static_cast<std::int64_t>(inputCount) + outputCount) > stream.Remaining()) {
    throw EReadError();
  }
  // Into new arrays first: a pattern whose record fails keeps its values.
  // They grow with the values read, so a source that cannot tell its size
  // never makes room for more than it has sent.
  TNeuroValueArray inputs;
  TNeuroValueArray outputs;
  ReadValues(stream, inputCount, inputs);
  ReadValues(stream, outputCount, outputs);
  Inputs = std::move(inputs);
  Outputs = std::move(outputs);
}

double TNeuroPattern::GetInput(std::int32_t i) const {
  CheckIndex(i, Inputs);
  return Inputs[static_cast<std::size_t>(i)];
}

double TNeuroPattern::GetOutput(std::int32_t i) const {
  CheckIndex(i, Outputs);
  return Outputs[static_cast<std::size_t>(i)];
}

void TNeuroPattern::SetInput(std::int32_t i, double v) {
  CheckIndex(i, Inputs);
  Inputs[static_cast<std::size_t>(i)] = v;
}

void TNeuroPattern::SetOutput(std::int32_t i, double v) {
  CheckIndex(i, Outputs);
  Outputs[static_cast<std::size_t>(i)] = v;
}

// --- TNeuroPatterns ---------------------------------------------------------

TNeuroPatterns::TNeuroPatterns(std::int32_t patternCount, std::int32_t inputCount,
                               std::int32_t outputCount) {
  if (patternCount <= 0) return;
  // One allocation for the pattern objects and an exact list: a set of
  // short patterns is mostly their objects and the allocator's share.
  Items.reserve(static_cast<std::size_t>(patternCount));
  TNeuroObjectSlab slab(TNeuroObjectSlab::Room<TNeuroPattern>(patternCount));
  for (std::int32_t i = 0; i < patternCount; ++i) Add(slab.Make<TNeuroPattern>(inputCount, outputCount));
}

TNeuroPatterns::~TNeuroPatterns() { Clear(); }

std::unique_ptr<TNeuroPatterns> TNeuroPatterns::CreateFromFile(const std::string& name) {
  auto patterns = std::make_unique<TNeuroPatterns>();
  patterns->LoadFromFile(name);
  return patterns;
}

TNeuroPattern* TNeuroPatterns::Pattern(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(index);
  return Items[static_cast<std::size_t>(index)].get();
}

void TNeuroPatterns::Add(std::unique_ptr<TNeuroPattern> pattern) {
  Items.push_back(std::move(pattern));
}

void TNeuroPatterns::Clear() {
  for (auto it = Items.rbegin(); it != Items.rend(); ++it) it->reset();
  Items.clear();
}

void TNeuroPatterns::SaveToStream(TStream& stream) const {
  WriteInt32(stream, Count());
  for (const auto& pattern : Items) pattern->SaveToStream(stream);
}

void TNeuroPatterns::LoadFromStream(TStream& stream) {
  // Every record is read into a new set; the old patterns go only once the
  // whole set has been read.
  TNeuroPatterns loaded;
  const std::int32_t count = ReadInt32(stream);
  // Every record takes 8 bytes at least (its two counts), so a count the
  // stream cannot hold is the short read it would come to, found before
  // anything is built; a count it can hold gets its room at once, not by
  // doubling (which would hold the old list and a new one twice its size).
  // The pattern objects then go into one slab, built as CreateFromStream
  // builds them (the same identifiers in the same order); a source of
  // unknown size gets neither, so it never makes room for more than it sends.
  const std::int64_t remaining = stream.Remaining();
  std::int32_t room = 0;
  if (count > 0 && remaining != std::numeric_limits<std::int64_t>::max()) {
    if (8 * static_cast<std::int64_t>(count) > remaining) throw EReadError();
    loaded.Items.reserve(static_cast<std::size_t>(count));
    room = count;
  }
  TNeuroObjectSlab slab(TNeuroObjectSlab::Room<TNeuroPattern>(room));
  for (std::int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TNeuroPattern> pattern = slab.Make<TNeuroPattern>(0, 0);
    pattern->LoadFromStream(stream);
    loaded.Add(std::move(pattern));
  }
  std::swap(Items, loaded.Items);
}

void TNeuroPatterns::SaveToFile(const std::string& name) const {
  TFileStream file(name, TFileStream::TMode::Create);
  SaveToStream(file);
  file.Close();
}

void TNeuroPatterns::LoadFromFile(const std::string& name) {
  TFileStream file(name, TFileStream::TMode::OpenRead);
  LoadFromStream(file);
}

namespace {

// Every value at once, without a branch a value: a training call checks
// every pattern before it starts, and a short call is mostly this check.
bool AllFinite(const TNeuroValueArray& values) {
  bool finite = true;
  for (const double value : values) finite &= std::fabs(value) <= std::numeric_limits<double>::max();
  return finite;
}

}  // namespace

void RefuseNonFiniteValues(const TNeuroPatterns& patterns) {
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroPattern& pattern = *patterns.Pattern(p);
    if (!AllFinite(pattern.InputValues()) || !AllFinite(pattern.OutputValues())) {
      throw ENeuroException("Pattern " + std::to_string(p) +
                            " holds a value that is not a finite number.");
    }
  }
}

void RefuseOtherSizes(const TNeuroPatterns& patterns, std::int32_t inputs, std::int32_t outputs) {
  for (std::int32_t p = 0; p < patterns.Count(); ++p) {
    const TNeuroPattern& pattern = *patterns.Pattern(p);
    if (pattern.InputCount() != inputs || pattern.OutputCount() != outputs) {
      throw ENeuroException("Pattern " + std::to_string(p) + " holds " + std::to_string(pattern.InputCount()) +
                            " inputs and " + std::to_string(pattern.OutputCount()) +
                            " desired outputs, not the network's " + std::to_string(inputs) + " and " +
                            std::to_string(outputs) + ".");
    }
  }
}

}  // namespace lumivex
