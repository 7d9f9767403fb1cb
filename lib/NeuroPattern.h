/// \file
/// NeuroPattern: a pattern (input values and desired output values) and a
/// pattern set, with their stream and file form. Patterns carry no
/// identifier in their record; a set owns its patterns.
///
/// \par Which operations a subclass overrides, and when the library calls them
/// TNeuroPattern's virtual operations are those of every object (NextID,
/// SaveToStream, LoadFromStream); the set's SaveToStream calls each
/// pattern's SaveToStream in order, and its LoadFromStream builds each
/// pattern as TNeuroPattern::CreateFromStream does, so a set always loads
/// patterns of the library's own class. TNeuroPatterns has no virtual
/// operations. Training reads patterns only through their non-virtual
/// accessors (GetInput, GetOutput, the counts, InputValues, OutputValues).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NeuroCustom.h"

namespace lumivex {

/// One training example: input values and desired output values, each
/// array of its own length. A pattern has an identifier (from its own
/// counter) but its record does not store it.
class TNeuroPattern : public TCustomNeuroObject {
 public:
  /// Both arrays sized to their counts (none when a count is < 0), all 0.0.
  TNeuroPattern(std::int32_t inputCount, std::int32_t outputCount);
  ~TNeuroPattern() override;
  const char* ClassName() const override { return "TNeuroPattern"; }

  /// A new pattern (new ID) read from the stream's pattern record; the
  /// caller owns it. Raises as LoadFromStream.
  static std::unique_ptr<TNeuroPattern> CreateFromStream(TStream& stream);

  std::int32_t NextID() override;
  /// Record: InputCount, OutputCount, the inputs, the outputs. No ID.
  /// Loading raises ERangeError "Range check error" for a negative count and
  /// EReadError for values the stream cannot hold, before allocating.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}

  /// Indexed access; an index outside the array raises ERangeError
  /// "Range check error".
  ///@{
  double GetInput(std::int32_t i) const;
  double GetOutput(std::int32_t i) const;
  void SetInput(std::int32_t i, double v);
  void SetOutput(std::int32_t i, double v);
  ///@}

  /// The number of input values.
  std::int32_t InputCount() const { return static_cast<std::int32_t>(Inputs.size()); }
  /// The number of desired output values.
  std::int32_t OutputCount() const { return static_cast<std::int32_t>(Outputs.size()); }
  /// Every input value, in order; valid while the pattern lives and keeps
  /// its size.
  const TNeuroValueArray& InputValues() const { return Inputs; }
  /// Every desired output value, in order; valid as InputValues.
  const TNeuroValueArray& OutputValues() const { return Outputs; }

 private:
  TNeuroPattern() : TNeuroPattern(0, 0) {}

  TNeuroValueArray Inputs;
  TNeuroValueArray Outputs;
};

/// An ordered list of patterns that owns them. The patterns a set builds
/// itself (its constructor, LoadFromStream from a source of known size) sit
/// in one TNeuroObjectSlab, freed with the last of them; they are owned and
/// freed exactly as patterns made by new.
class TNeuroPatterns {
 public:
  TNeuroPatterns() = default;
  /// patternCount patterns (none when <= 0) of the given shape, all 0.0.
  TNeuroPatterns(std::int32_t patternCount, std::int32_t inputCount, std::int32_t outputCount);
  TNeuroPatterns(const TNeuroPatterns&) = delete;
  TNeuroPatterns& operator=(const TNeuroPatterns&) = delete;
  /// Moving hands the patterns over; the set moved from is empty.
  ///@{
  TNeuroPatterns(TNeuroPatterns&&) = default;
  TNeuroPatterns& operator=(TNeuroPatterns&&) = default;
  ///@}
  ~TNeuroPatterns();

  /// A set loaded from a pattern file, owned by the caller; nothing is left
  /// behind on failure. Raises as LoadFromFile.
  static std::unique_ptr<TNeuroPatterns> CreateFromFile(const std::string& name);

  /// The number of patterns.
  std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
  /// Pattern index, still owned by the set. Raises EListError
  /// "List index out of bounds (%d)" outside 0..Count-1.
  TNeuroPattern* Pattern(std::int32_t index) const;
  /// Appends pattern and takes ownership of it.
  void Add(std::unique_ptr<TNeuroPattern> pattern);
  /// Frees every pattern, the last first.
  void Clear();

  /// Stream form: the count, then each pattern record. Loading replaces the
  /// patterns only once the whole set has been read: on failure the set
  /// keeps the patterns it had (see the loading rule in NeuroCustom.h).
  /// Loading raises what TNeuroPattern::LoadFromStream raises (EReadError
  /// when the records end before the count is reached).
  ///@{
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);
  ///@}
  /// The stream form in a file, saved and loaded as a network's
  /// SaveToFile and LoadFromFile do (with their errors).
  ///@{
  void SaveToFile(const std::string& name) const;
  void LoadFromFile(const std::string& name);
  ///@}

 private:
  std::vector<std::unique_ptr<TNeuroPattern>> Items;
};

/// Raises ENeuroException "Pattern N holds a value that is not a finite
/// number.", naming the first pattern that holds one, when a
/// pattern of the set holds a NaN or an infinity among its inputs or desired
/// outputs. Every Train and TrainBounded calls it before any weight moves:
/// such a value never lets the training loops end.
void RefuseNonFiniteValues(const TNeuroPatterns& patterns);
/// Raises ENeuroException "Pattern N holds I inputs and O desired outputs,
/// not the network's X and Y.", naming the first pattern that does not hold
/// exactly inputs inputs and outputs desired outputs. The networks' Evaluate
/// calls it before any pattern is evaluated.
void RefuseOtherSizes(const TNeuroPatterns& patterns, std::int32_t inputs, std::int32_t outputs);

}  // namespace lumivex
