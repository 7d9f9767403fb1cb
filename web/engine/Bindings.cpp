// Bindings: the engine's network object as JavaScript sees it (embind).
// Arrays travel as typed arrays, copied on the way in and out, so nothing
// JavaScript holds points into the instance's memory, which may move.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>
#include <vector>

#include "Engine.h"

namespace lumivex::playground {
namespace {

using emscripten::val;

// The conversion copies every element of the JavaScript array, or typed array, into a new vector.
// The engine therefore works only on its own memory and never on a view into JavaScript data.
std::vector<double> Doubles(const val& array) { return emscripten::convertJSArrayToNumberVector<double>(array); }

std::vector<std::int32_t> Ints(const val& array) {
  return emscripten::convertJSArrayToNumberVector<std::int32_t>(array);
}

// Each element is narrowed to one byte and then copied into a std::string. The string serves only
// as a byte container for the file readers, so zero bytes inside a file are kept.
std::string Bytes(const val& array) {
  const std::vector<std::uint8_t> bytes = emscripten::convertJSArrayToNumberVector<std::uint8_t>(array);
  return std::string(bytes.begin(), bytes.end());
}

// typed_memory_view is a view straight into the vector's storage, and it is only valid while that
// vector lives and memory does not grow. Constructing a new typed array from the view copies the
// elements into a fresh JavaScript buffer. Because of that, the returned array stays valid after
// the vector is destroyed at the end of the binding call.
template <typename T>
val Typed(const char* type, const std::vector<T>& values) {
  return val::global(type).new_(emscripten::typed_memory_view(values.size(), values.data()));
}

val Float64(const std::vector<double>& values) { return Typed("Float64Array", values); }
val Int32(const std::vector<std::int32_t>& values) { return Typed("Int32Array", values); }

// This works the same way as Typed, but for a byte string such as a saved network or pattern file.
// The bytes are copied out into a new Uint8Array.
val Uint8(const std::string& bytes) {
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data())));
}

// The epoch count is turned into a double so that JavaScript receives a plain number rather than a
// 64-bit integer. reports is flat, with five numbers for each epoch: epoch, mean absolute error,
// share correct, learning rate and radius.
val TrainRun(const TTrainRun& run) {
  val out = val::object();
  out.set("end", run.End);
  out.set("epochs", static_cast<double>(run.Epochs));
  out.set("reports", Float64(run.Reports));
  return out;
}

// All four arrays are indexed by the same node position. The links table's sources and targets
// refer to those positions.
val Nodes(TEngineNetwork& network) {
  const TNodeTable table = network.Nodes();
  val names = val::array();
  for (const std::string& name : table.ClassNames) names.call<void>("push", name);
  val out = val::object();
  out.set("classNames", names);
  out.set("layers", Int32(table.Layers));
  out.set("values", Float64(table.Values));
  out.set("errors", Float64(table.Errors));
  return out;
}

// sources and targets index into the nodes() arrays. An endpoint that is not in that list comes
// through as -1.
val Links(TEngineNetwork& network) {
  const TLinkTable table = network.Links();
  val out = val::object();
  out.set("sources", Int32(table.Sources));
  out.set("targets", Int32(table.Targets));
  out.set("weights", Float64(table.Weights));
  return out;
}

// The weight, weight-delta and node arrays follow the network's own link and node order. A caller
// can therefore set weightsBefore beside weightsAfter entry by entry.
val Step(TEngineNetwork& network, const val& inputs, const val& desired) {
  const TStep step = network.Step(Doubles(inputs), Doubles(desired));
  val out = val::object();
  out.set("passed", step.Passed);
  out.set("values", Float64(step.Values));
  out.set("errors", Float64(step.Errors));
  out.set("weightsBefore", Float64(step.WeightsBefore));
  out.set("weightsAfter", Float64(step.WeightsAfter));
  out.set("deltas", Float64(step.Deltas));
  return out;
}

// The engine appends the recall error after the outputs, and for a BAM system it also appends the
// winning member's index. These are removed last-first. For example, raw [1,-1,1,e,2] from a
// system gives member 2, error e and outputs [1,-1,1]. A plain BAM keeps member -1. On failure the
// object stays empty, and lastError holds the message.
val Recall(TEngineNetwork& network, const val& cue) {
  std::vector<double> raw = network.Recall(Doubles(cue));
  val out = val::object();
  if (!network.LastError().empty()) return out;
  double member = -1;
  if (network.Kind() == TKind::BamSystem) {
    member = raw.back();
    raw.pop_back();
  }
  const double error = raw.back();
  raw.pop_back();
  out.set("outputs", Float64(raw));
  out.set("error", error);
  out.set("member", member);
  return out;
}

// inputs and outputs are row-major. Row p's inputs start at p*inputWidth. An empty set gives
// widths of 0.
val ReadPatterns(TEngineNetwork& network, const val& bytes, const std::string& name) {
  const TPatternRows rows = network.ReadPatterns(Bytes(bytes), name);
  val out = val::object();
  out.set("inputs", Float64(rows.Inputs));
  out.set("outputs", Float64(rows.Outputs));
  out.set("inputWidth", rows.InputWidth);
  out.set("outputWidth", rows.OutputWidth);
  return out;
}

}  // namespace

// Engine failures never throw into JavaScript. Each call records its message, which lastError()
// returns, and gives back an empty or zero result. Callers should check lastError after any call
// that can fail.
EMSCRIPTEN_BINDINGS(lumivex_playground) {
  using emscripten::optional_override;
  emscripten::class_<TEngineNetwork>("Network")
      .constructor<>()
      .function("lastError", &TEngineNetwork::LastError)
      .function("kind", optional_override([](TEngineNetwork& n) { return std::string(KindName(n.Kind())); }))
      .function("makeBackprop",
                optional_override([](TEngineNetwork& n, const val& layers, double rate, double momentum, double seed,
                                     bool scaled, double tolerance) {
                  // The seed comes in as a JavaScript number. The engine accepts only whole
                  // numbers from 0 to 2^53, all of which a double holds exactly.
                  n.MakeBackprop(Ints(layers), rate, momentum, seed, scaled, tolerance);
                }))
      .function("makeAdaline", &TEngineNetwork::MakeAdaline)
      .function("makeMap", &TEngineNetwork::MakeMap)
      .function("makeBam", &TEngineNetwork::MakeBam)
      .function("makeBamSystem", &TEngineNetwork::MakeBamSystem)
      .function("load", optional_override([](TEngineNetwork& n, const val& bytes, const std::string& name) {
                  n.Load(Bytes(bytes), name);
                }))
      .function("readPatterns", &ReadPatterns)
      .function("setPatterns",
                optional_override([](TEngineNetwork& n, const val& inputs, std::int32_t inputWidth, const val& outputs,
                                     std::int32_t outputWidth, std::int32_t count) {
                  n.SetPatterns(Doubles(inputs), inputWidth, Doubles(outputs), outputWidth, count);
                }))
      .function("patternBytes", optional_override([](TEngineNetwork& n) { return Uint8(n.PatternBytes()); }))
      .function("nodes", &Nodes)
      .function("links", &Links)
      .function("setWeight", &TEngineNetwork::SetWeight)
      .function("save", optional_override([](TEngineNetwork& n) { return Uint8(n.Save()); }))
      .function("facts", &TEngineNetwork::Facts)
      .function("train", optional_override([](TEngineNetwork& n, double epochs) {
                  // The count is truncated toward zero, so 2.7 trains 2 epochs. The engine rejects
                  // anything below 1.
                  return TrainRun(n.Train(static_cast<std::int64_t>(epochs)));
                }))
      .function("layerSizes", optional_override([](TEngineNetwork& n) { return Int32(n.LayerSizes()); }))
      .function("step", &Step)
      .function("forward", optional_override([](TEngineNetwork& n, const val& rows, std::int32_t count) {
                  return Float64(n.Forward(Doubles(rows), count));
                }))
      .function("forwardNodes", optional_override([](TEngineNetwork& n, const val& rows, std::int32_t count) {
                  return Float64(n.ForwardNodes(Doubles(rows), count));
                }))
      .function("evaluate",
                optional_override([](TEngineNetwork& n, const val& inputs, const val& outputs, std::int32_t count) {
                  return Float64(n.Evaluate(Doubles(inputs), Doubles(outputs), count));
                }))
      .function("setRate", &TEngineNetwork::SetRate)
      .function("setMomentum", &TEngineNetwork::SetMomentum)
      .function("inputCount", &TEngineNetwork::InputCount)
      .function("predict", optional_override([](TEngineNetwork& n, const val& rows, std::int32_t count) {
                  return Float64(n.Predict(Doubles(rows), count));
                }))
      .function("weights", optional_override([](TEngineNetwork& n) {
                  // Adaline weights are used for an Adaline network. Any other kind goes to
                  // BamWeights, which for a map or backpropagation network records "This is not a
                  // BAM network." and returns an empty array.
                  return Float64(n.Kind() == TKind::Adaline ? n.AdalineWeights() : n.BamWeights());
                }))
      .function("shape", optional_override([](TEngineNetwork& n) { return Int32(n.MapShape()); }))
      .function("epoch", &TEngineNetwork::MapEpoch)
      .function("codebook", optional_override([](TEngineNetwork& n) { return Float64(n.Codebook()); }))
      .function("uMatrix", optional_override([](TEngineNetwork& n) { return Float64(n.UMatrix()); }))
      .function("hits", optional_override([](TEngineNetwork& n) { return Int32(n.Hits()); }))
      .function("winners", optional_override([](TEngineNetwork& n, const val& rows, std::int32_t count) {
                  // Each winner comes back as a single cell index, row*columns+column.
                  return Int32(n.Winners(Doubles(rows), count));
                }))
      .function("quantizationError", &TEngineNetwork::QuantizationError)
      .function("topographicError", &TEngineNetwork::TopographicError)
      .function("scheduledRate", &TEngineNetwork::ScheduledRate)
      .function("schedule", optional_override([](TEngineNetwork& n) { return Float64(n.MapSchedule()); }))
      .function("sizes", optional_override([](TEngineNetwork& n) { return Int32(n.BamSizes()); }))
      .function("store", optional_override([](TEngineNetwork& n) { return Int32(n.Store()); }))
      .function("recall", &Recall)
      .function("recallSteps",
                optional_override([](TEngineNetwork& n, const val& cue) { return Float64(n.RecallSteps(Doubles(cue))); }))
      .function("memberCount", &TEngineNetwork::MemberCount)
      .function("memberPairs", optional_override([](TEngineNetwork& n) { return Int32(n.MemberPairs()); }));
}

}  // namespace lumivex::playground
