// The _lumivex extension: the library's network classes as Python classes,
// numpy arrays in and out. Every learning rule, file and value is the
// library's; this file only checks Python input, converts arrays and
// translates errors. The Python package (lumivex/__init__.py) re-exports it.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "NeuroAdaline.h"
#include "NeuroBAM.h"
#include "NeuroBP.h"
#include "NeuroFiles.h"
#include "NeuroPattern.h"
#include "NeuroSON.h"
#include "PlatformErrors.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"
#include "PlatformStreams.h"

namespace py = pybind11;

namespace lumivex {
namespace {

// float64 C-contiguous arrays pass through without a copy; others convert.
using TArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// What one bounded training call reports back to Python.
struct TPyTrainingResult {
  std::string StopReason;
  std::int64_t Epochs = 0;
  // Mean absolute error of the last epoch (NaN when none ran).
  double Error = std::numeric_limits<double>::quiet_NaN();
};

// Python's words for the library's TTrainingEnd. "limit" stays although the
// command says "epoch-limit": programs compare these words, and pickled
// estimators keep them.
const char* StopReasonText(TTrainingEnd end) {
  switch (end) {
    case TTrainingEnd::Converged: return "converged";
    case TTrainingEnd::Limit: return "limit";
    case TTrainingEnd::Stopped: return "stopped";
  }
  return "limit";
}

// Raises ValueError unless `a` is a 2-D array of `columns` columns (any
// count when columns < 0) holding only finite numbers.
void CheckMatrix(const TArray& a, const char* name, std::int64_t columns) {
  if (a.ndim() != 2)
    throw py::value_error(std::string(name) + " must be a 2-D array (rows x columns), not " +
                          std::to_string(a.ndim()) + "-D");
  if (columns >= 0 && a.shape(1) != columns)
    throw py::value_error(std::string(name) + " has " + std::to_string(a.shape(1)) +
                          " columns; the network needs " + std::to_string(columns));
  const double* p = a.data();
  for (py::ssize_t r = 0; r < a.shape(0); ++r)
    for (py::ssize_t c = 0; c < a.shape(1); ++c)
      if (!std::isfinite(p[r * a.shape(1) + c]))
        throw py::value_error(std::string(name) + " holds a value that is not a finite number at row " +
                              std::to_string(r) + ", column " + std::to_string(c));
}

// A pattern set holding the rows of X and Y (already checked).
std::unique_ptr<TNeuroPatterns> PatternsFromArrays(const TArray& x, const TArray& y) {
  constexpr auto most = std::numeric_limits<std::int32_t>::max();
  if (x.shape(0) > most || x.shape(1) > most || y.shape(1) > most)
    throw py::value_error("X or Y is larger than a pattern set can hold");
  const auto rows = static_cast<std::int32_t>(x.shape(0));
  const auto inputs = static_cast<std::int32_t>(x.shape(1));
  const auto outputs = static_cast<std::int32_t>(y.shape(1));
  auto patterns = std::make_unique<TNeuroPatterns>(rows, inputs, outputs);
  const double* xs = x.data();
  const double* ys = y.data();
  for (std::int32_t r = 0; r < rows; ++r) {
    TNeuroPattern* pattern = patterns->Pattern(r);
    for (std::int32_t i = 0; i < inputs; ++i) pattern->SetInput(i, xs[std::int64_t{r} * inputs + i]);
    for (std::int32_t o = 0; o < outputs; ++o) pattern->SetOutput(o, ys[std::int64_t{r} * outputs + o]);
  }
  return patterns;
}

// Checks X and Y against each other and the network's shape.
void CheckTrainingArrays(const TArray& x, const TArray& y, std::int64_t inputs, std::int64_t outputs) {
  CheckMatrix(x, "X", inputs);
  CheckMatrix(y, "Y", outputs);
  if (x.shape(0) != y.shape(0))
    throw py::value_error("X has " + std::to_string(x.shape(0)) + " rows but Y has " +
                          std::to_string(y.shape(0)));
  if (x.shape(0) == 0) throw py::value_error("X and Y hold no rows");
}

// A pattern set a network trains on as it is: every pattern of `inputs`
// inputs and `outputs` outputs (any count when outputs < 0), all finite.
void CheckPatternSet(const TNeuroPatterns& patterns, std::int64_t inputs, std::int64_t outputs) {
  if (patterns.Count() == 0) throw py::value_error("the pattern set holds no patterns");
  for (std::int32_t r = 0; r < patterns.Count(); ++r) {
    const TNeuroPattern& p = *patterns.Pattern(r);
    const std::string where = "pattern " + std::to_string(r);
    if (p.InputCount() != inputs)
      throw py::value_error(where + " has " + std::to_string(p.InputCount()) + " inputs; the network needs " +
                            std::to_string(inputs));
    if (outputs >= 0 && p.OutputCount() != outputs)
      throw py::value_error(where + " has " + std::to_string(p.OutputCount()) + " outputs; the network needs " +
                            std::to_string(outputs));
    for (double v : p.InputValues())
      if (!std::isfinite(v)) throw py::value_error(where + " holds an input that is not a finite number");
    if (outputs >= 0)
      for (double v : p.OutputValues())
        if (!std::isfinite(v)) throw py::value_error(where + " holds an output that is not a finite number");
  }
}

// A network is one thread's at a time. The library states that rule but
// cannot check it (a network holds no owner or lock to test), so the glue
// keeps its own mark: calls that release the GIL mark the instance in its
// __dict__, and every call checks the mark with the GIL held, so a second
// Python thread gets an error instead of a data race.
// The mark: 0 idle, n > 0 predictions running, Training while the library
// trains, InCallback while training waits for the Python callback (which may
// use the network, as the library's observer may).
enum TUse : long { Idle = 0, Training = -1, InCallback = -2 };
constexpr const char* UseKey = "_lumivex_use";

long UseOf(const py::object& self) {
  py::dict dict = self.attr("__dict__");
  return dict.contains(UseKey) ? dict[UseKey].cast<long>() : Idle;
}

void SetUse(const py::object& self, long use) { self.attr("__dict__")[UseKey] = use; }

[[noreturn]] void RefuseBusy() {
  throw std::runtime_error(
      "the network is in use by another thread (training or predicting); use one network from one "
      "thread at a time");
}

// Refuses a call that reads the network while another thread trains it.
void CheckCanRead(const py::object& self) {
  if (UseOf(self) == Training) RefuseBusy();
}

// Refuses a call that changes the network while another thread uses it.
void CheckCanChange(const py::object& self) {
  const long use = UseOf(self);
  if (use != Idle && use != InCallback) RefuseBusy();
}

// Holds a mark for the length of one call; put back with the GIL held.
class TUseMark {
 public:
  TUseMark(py::object self, long from, long to) : Self(std::move(self)), From(from) { SetUse(Self, to); }
  TUseMark(const TUseMark&) = delete;
  TUseMark& operator=(const TUseMark&) = delete;
  ~TUseMark() {
    try {
      SetUse(Self, From);
    } catch (...) {  // the dict cannot refuse an int; nothing to report from a destructor
    }
  }

 private:
  py::object Self;
  long From;
};

// Counts one prediction running without the GIL.
class TReading {
 public:
  explicit TReading(py::object self) : Self(std::move(self)) { SetUse(Self, UseOf(Self) + 1); }
  TReading(const TReading&) = delete;
  TReading& operator=(const TReading&) = delete;
  ~TReading() {
    try {
      SetUse(Self, UseOf(Self) - 1);
    } catch (...) {  // as in TUseMark
    }
  }

 private:
  py::object Self;
};

// Runs one TrainBounded call with an observer for this call only,
// which keeps the epoch's error and calls the Python callback when one is
// given. The GIL is released while the library trains and taken back for
// each callback; an exception the callback raises stops training and is
// raised again here.
TPyTrainingResult TrainWithCallback(const py::object& self, TAdalineNetwork& network, TNeuroPatterns& patterns,
                                    std::int64_t maxEpochs, const py::object& callback) {
  if (maxEpochs < 0) throw py::value_error("the bound on epochs must be 0 (none) or more");
  if (UseOf(self) != Idle) RefuseBusy();  // also a train() from inside the callback
  TPyTrainingResult out;
  std::exception_ptr raised;
  const TEpochObserver observer = [&](const TEpochReport& report) {
    out.Error = report.MeanAbsError;
    if (callback.is_none()) return false;
    py::gil_scoped_acquire gil;
    try {
      TUseMark waiting(self, Training, InCallback);
      py::object answer = callback(report.Epoch, report.MeanAbsError, report.ShareCorrect);
      const int truth = PyObject_IsTrue(answer.ptr());
      if (truth < 0) throw py::error_already_set();
      return truth == 1;
    } catch (...) {
      raised = std::current_exception();
      return true;
    }
  };
  TTrainingResult result;
  {
    TUseMark mark(self, Idle, Training);
    py::gil_scoped_release release;
    // Each kind's own, as the command calls it; the observer is the call's
    // alone, so nothing of this frame stays behind in the network.
    result = network.TrainBounded(&patterns, maxEpochs, observer);
  }
  if (raised) std::rethrow_exception(raised);
  out.StopReason = StopReasonText(result.End);
  out.Epochs = result.Epochs;
  return out;
}

void CheckCallback(const py::object& callback) {
  if (!callback.is_none() && !PyCallable_Check(callback.ptr()))
    throw py::type_error("callback must be callable or None");
}

// A 1-D y as the one-column matrix the pattern set holds.
TArray AsColumn(const TArray& y) {
  if (y.ndim() != 1) return y;
  return TArray::ensure(y.attr("reshape")(-1, 1));
}

// The Adaline's answer for each row: the library's Predict, which reads the
// network only, as the lumivex command's run does.
py::array_t<double> PredictAdaline(const py::object& self, const TArray& x) {
  CheckCanRead(self);
  const TAdalineNetwork& network = self.cast<TAdalineNetwork&>();
  CheckMatrix(x, "X", network.InputCount());
  const py::ssize_t inputs = x.shape(1);
  const py::ssize_t rows = x.shape(0);
  py::array_t<double> result(rows);
  double* out = result.mutable_data();
  const double* in = x.data();
  auto predict = [&] {
    for (py::ssize_t r = 0; r < rows; ++r)
      out[r] = network.Predict(std::span<const double>(in + r * inputs, static_cast<std::size_t>(inputs)));
  };
  if (UseOf(self) == InCallback) {  // training waits for this thread
    predict();
    return result;
  }
  TReading reading(self);
  py::gil_scoped_release release;
  predict();
  return result;
}

// --- The self-organizing map ---

// A pattern set of the rows of X and no desired outputs (checked first).
std::unique_ptr<TNeuroPatterns> MapPatterns(TSelfOrganizingNetwork& map, const TArray& x) {
  CheckMatrix(x, "X", map.InputCount());
  if (x.shape(0) == 0) throw py::value_error("X holds no rows");
  if (x.shape(0) > std::numeric_limits<std::int32_t>::max())
    throw py::value_error("X holds more rows than a pattern set can");
  const auto rows = static_cast<std::int32_t>(x.shape(0));
  const auto inputs = static_cast<std::int32_t>(x.shape(1));
  auto patterns = std::make_unique<TNeuroPatterns>(rows, inputs, 0);
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t i = 0; i < inputs; ++i)
      patterns->Pattern(r)->SetInput(i, x.data()[std::int64_t{r} * inputs + i]);
  return patterns;
}

// A network's starting weights: from a generator of the call's own when a
// seed is given (the weights that seed gives the process generator, which
// does not move), else from the process generator.
template <class TBuild>
auto BuildSeeded(const std::optional<std::uint64_t>& seed, TBuild build) {
  if (!seed) return build(TRandomSource());
  TRandomGenerator own(*seed);
  return build(TRandomSource(own));
}

std::unique_ptr<TSelfOrganizingNetwork> MakeMap(std::int32_t inputs, std::int32_t rows, std::int32_t columns,
                                                double initialRate, double finalRate, std::int32_t radius,
                                                std::int32_t period, std::int32_t epochs,
                                                const std::optional<std::uint64_t>& seed) {
  if (inputs < 1 || rows < 1 || columns < 1)
    throw py::value_error("inputs, rows and columns must each be at least 1");
  if (!std::isfinite(initialRate) || !std::isfinite(finalRate))
    throw py::value_error("initial_rate and final_rate must be finite numbers");
  if (radius < 0 || period < 1 || epochs < 1)
    throw py::value_error("radius must be 0 or more, period and epochs at least 1");
  return BuildSeeded(seed, [&](TRandomSource random) {
    return std::make_unique<TSelfOrganizingNetwork>(inputs, rows, columns, initialRate, finalRate, radius,
                                                    period, epochs, random);
  });
}

py::array_t<std::int64_t> MapWinners(const py::object& self, const TArray& x) {
  CheckCanRead(self);
  auto& map = self.cast<TSelfOrganizingNetwork&>();
  CheckMatrix(x, "X", map.InputCount());
  const py::ssize_t inputs = x.shape(1);
  py::array_t<std::int64_t> result({x.shape(0), py::ssize_t{2}});
  std::int64_t* out = result.mutable_data();
  const double* in = x.data();
  const py::ssize_t rows = x.shape(0);
  auto find = [&] {
    for (py::ssize_t r = 0; r < rows; ++r) {
      const TMapWinner w = map.FindWinner(std::span<const double>(in + r * inputs, static_cast<std::size_t>(inputs)));
      out[2 * r] = w.Row;
      out[2 * r + 1] = w.Column;
    }
  };
  if (UseOf(self) == InCallback) {  // training waits for this thread
    find();
    return result;
  }
  TReading reading(self);
  py::gil_scoped_release release;
  find();
  return result;
}

py::array_t<double> MapWeights(const py::object& self) {
  CheckCanRead(self);
  auto& map = self.cast<TSelfOrganizingNetwork&>();
  const py::ssize_t inputs = map.InputCount();
  py::array_t<double> result({static_cast<py::ssize_t>(map.Rows), static_cast<py::ssize_t>(map.Columns), inputs});
  double* out = result.mutable_data();
  for (std::int32_t r = 0; r < map.Rows; ++r)
    for (std::int32_t c = 0; c < map.Columns; ++c)
      for (TCustomNeuroLink* link : map.GridNode(r, c)->InLinks) *out++ = link->GetWeight();
  return result;
}

// --- Bidirectional associative memory (network and system alike) ---

// One row vector of `size` finite values.
void CheckVector(const TArray& v, const char* name, std::int64_t size) {
  if (v.ndim() != 1)
    throw py::value_error(std::string(name) + " must be a 1-D array, not " + std::to_string(v.ndim()) + "-D");
  if (v.shape(0) != size)
    throw py::value_error(std::string(name) + " has " + std::to_string(v.shape(0)) + " values; the network needs " +
                          std::to_string(size));
  for (py::ssize_t i = 0; i < size; ++i)
    if (!std::isfinite(v.data()[i]))
      throw py::value_error(std::string(name) + " holds a value that is not a finite number at index " +
                            std::to_string(i));
}

void BamLearn(const py::object& self, const TArray& x, const TArray& y) {
  CheckCanChange(self);
  auto& bam = self.cast<TBidirectionalAssociativeMemoryNetwork&>();
  CheckVector(x, "x", bam.InputLayerSize);
  CheckVector(y, "y", bam.OutputLayerSize);
  TNeuroPattern pair(bam.InputLayerSize, bam.OutputLayerSize);
  for (std::int32_t i = 0; i < bam.InputLayerSize; ++i) pair.SetInput(i, x.data()[i]);
  for (std::int32_t o = 0; o < bam.OutputLayerSize; ++o) pair.SetOutput(o, y.data()[o]);
  bam.SetInputs(&pair);
  bam.Learn();
}

void BamTrain(const py::object& self, const TArray& x, const TArray& y) {
  CheckCanChange(self);
  auto& bam = self.cast<TBidirectionalAssociativeMemoryNetwork&>();
  CheckTrainingArrays(x, y, bam.InputLayerSize, bam.OutputLayerSize);
  auto patterns = PatternsFromArrays(x, y);
  TUseMark mark(self, Idle, Training);
  py::gil_scoped_release release;
  bam.Train(patterns.get());
}

void BamTrainPatterns(const py::object& self, const TNeuroPatterns& patterns) {
  CheckCanChange(self);
  auto& bam = self.cast<TBidirectionalAssociativeMemoryNetwork&>();
  CheckPatternSet(patterns, bam.InputLayerSize, bam.OutputLayerSize);
  TUseMark mark(self, Idle, Training);
  py::gil_scoped_release release;
  bam.Train(const_cast<TNeuroPatterns*>(&patterns));
}

py::tuple BamRecall(const py::object& self, const TArray& x) {
  CheckCanChange(self);  // recall leaves its state in the nodes
  auto& bam = self.cast<TBidirectionalAssociativeMemoryNetwork&>();
  CheckVector(x, "x", bam.InputLayerSize);
  const TBAMRecall recall =
      RecallVector(bam, std::span<const double>(x.data(), static_cast<std::size_t>(bam.InputLayerSize)));
  py::array_t<double> outputs(static_cast<py::ssize_t>(recall.Outputs.size()));
  std::copy(recall.Outputs.begin(), recall.Outputs.end(), outputs.mutable_data());
  return py::make_tuple(outputs, recall.Error);
}

TWeightInit ParseInit(const std::string& init) {
  if (init == "scaled") return TWeightInit::Scaled;
  if (init == "classic") return TWeightInit::Classic;
  throw py::value_error("init must be \"scaled\" or \"classic\", not \"" + init + "\"");
}

std::unique_ptr<TBackpropagationNetwork> MakeBackprop(const std::vector<std::int64_t>& layers,
                                                      double learningRate, double momentum,
                                                      const std::string& init,
                                                      const std::optional<std::uint64_t>& seed) {
  const TWeightInit weights = ParseInit(init);
  if (layers.size() < 2) throw py::value_error("layers needs at least two sizes (inputs and outputs)");
  std::vector<std::int32_t> sizes;
  for (std::int64_t size : layers) {
    if (size < 1 || size > std::numeric_limits<std::int32_t>::max())
      throw py::value_error("every layer size must be at least 1, not " + std::to_string(size));
    sizes.push_back(static_cast<std::int32_t>(size));
  }
  if (!std::isfinite(learningRate) || !std::isfinite(momentum))
    throw py::value_error("learning_rate and momentum must be finite numbers");
  // The library's draw order, as the lumivex command's: one seed gives the command's weights.
  const auto layerCount = static_cast<std::int32_t>(sizes.size());
  if (!seed) return CreateBackpropagationNetwork(layerCount, learningRate, momentum, sizes, weights);
  TRandomGenerator own(*seed);
  return CreateBackpropagationNetwork(layerCount, learningRate, momentum, sizes, weights, own);
}

py::array_t<double> Predict(const py::object& self, const TArray& x) {
  auto& network = self.cast<TBackpropagationNetwork&>();
  const std::int64_t inputs = network.InputCount();
  const std::int64_t outputs = network.OutputCount();
  CheckMatrix(x, "X", inputs);
  const py::ssize_t rows = x.shape(0);
  py::array_t<double> result({rows, static_cast<py::ssize_t>(outputs)});
  const double* in = x.data();
  double* out = result.mutable_data();
  auto forward = [&] {
    for (py::ssize_t r = 0; r < rows; ++r)
      network.Forward(std::span<const double>(in + r * inputs, static_cast<std::size_t>(inputs)),
                      std::span<double>(out + r * outputs, static_cast<std::size_t>(outputs)));
  };
  CheckCanRead(self);
  if (UseOf(self) == InCallback) {
    // While the observer runs, training's own copy is ahead of the links,
    // and Forward (const, for many threads) reads the links: one of the
    // network's operations brings them up to date first.
    if (network.LayerCount > 1) network.LayerWeights(1);
    forward();
    return result;
  }
  TReading reading(self);
  py::gil_scoped_release release;
  forward();
  return result;
}

py::list GetWeights(const py::object& self) {
  CheckCanRead(self);
  auto& network = self.cast<TBackpropagationNetwork&>();
  py::list layers;
  for (std::int32_t layer = 1; layer < network.LayerCount; ++layer) {
    std::vector<double> w = network.LayerWeights(layer);
    py::array_t<double> a({static_cast<py::ssize_t>(network.LayerSize(layer)),
                           static_cast<py::ssize_t>(network.LayerSize(layer - 1))});
    std::copy(w.begin(), w.end(), a.mutable_data());
    layers.append(a);
  }
  return layers;
}

// All layers are checked before the first is set, so bad input changes nothing.
void SetWeights(const py::object& self, const py::sequence& given) {
  CheckCanChange(self);
  auto& network = self.cast<TBackpropagationNetwork&>();
  const auto count = static_cast<py::ssize_t>(network.LayerCount) - 1;
  if (py::len(given) != static_cast<std::size_t>(std::max<py::ssize_t>(count, 0)))
    throw py::value_error("weights needs one array per layer after the first: " + std::to_string(count) +
                          ", not " + std::to_string(py::len(given)));
  std::vector<TArray> arrays;
  for (py::ssize_t i = 0; i < count; ++i) {
    const std::int32_t layer = static_cast<std::int32_t>(i) + 1;
    TArray a = TArray::ensure(given[i]);
    if (!a) throw py::value_error("weights[" + std::to_string(i) + "] is not an array of numbers");
    const std::string name = "weights[" + std::to_string(i) + "]";
    CheckMatrix(a, name.c_str(), network.LayerSize(layer - 1));
    if (a.shape(0) != network.LayerSize(layer))
      throw py::value_error(name + " has " + std::to_string(a.shape(0)) + " rows; layer " +
                            std::to_string(layer) + " has " + std::to_string(network.LayerSize(layer)) +
                            " nodes");
    arrays.push_back(std::move(a));
  }
  for (py::ssize_t i = 0; i < count; ++i)
    network.SetLayerWeights(static_cast<std::int32_t>(i) + 1,
                            std::span<const double>(arrays[i].data(), static_cast<std::size_t>(arrays[i].size())));
}

py::array_t<double> PatternValues(const TNeuroPatterns& patterns, bool inputs) {
  const std::int32_t rows = patterns.Count();
  std::int32_t columns = 0;
  if (rows > 0) columns = inputs ? patterns.Pattern(0)->InputCount() : patterns.Pattern(0)->OutputCount();
  for (std::int32_t r = 0; r < rows; ++r) {
    const TNeuroPattern* p = patterns.Pattern(r);
    if ((inputs ? p->InputCount() : p->OutputCount()) != columns)
      throw py::value_error("the pattern set's patterns differ in size; read them one by one");
  }
  py::array_t<double> a({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)});
  double* out = a.mutable_data();
  for (std::int32_t r = 0; r < rows; ++r) {
    const TNeuroValueArray& v = inputs ? patterns.Pattern(r)->InputValues() : patterns.Pattern(r)->OutputValues();
    std::copy(v.begin(), v.end(), out + std::int64_t{r} * columns);
  }
  return a;
}

py::object FactValue(const TFileFactValue& value) {
  return std::visit([](const auto& v) { return py::object(py::cast(v)); }, value);
}

// What `lumivex info --json` prints for the file, as a dict in the same
// order: the file's name and kind, the library's facts, its size.
py::dict FileInfo(const std::string& path) {
  const std::string bytes = LoadFileBytes(path, NetworkFileSizeLimit);
  const TFileContents contents = ReadFileContents(bytes);
  if (!contents.Problem.empty()) throw ENeuroException("Cannot describe file " + path + ": " + contents.Problem + ".");
  py::dict info;
  info["file"] = path;
  info["kind"] = contents.Network ? NetworkKindText(*contents.Network) : "pattern file";
  const std::vector<TFileFact> facts =
      contents.Network ? NetworkFacts(*contents.Network) : PatternSetFacts(*contents.Patterns);
  for (const TFileFact& fact : facts) info[py::str(fact.Name)] = FactValue(fact.Value);
  info["bytes"] = bytes.size();
  return info;
}

// A network pickles as its file's bytes, and unpickles as its own class's
// loader reads them (the whole of them).
template <typename Net>
auto NetworkPickling() {
  return py::pickle(
      [](const py::object& self) {
        CheckCanRead(self);
        TMemoryStream stream;
        self.cast<Net&>().SaveToStream(stream);
        return py::bytes(stream.DataString());
      },
      [](const py::bytes& state) {
        TMemoryStream stream{std::string_view(state)};
        auto network = CreateNetworkFromStream<Net>(stream);
        if (stream.Remaining() != 0) throw ENeuroException(InvalidFormatMessage);
        return network;
      });
}

}  // namespace
}  // namespace lumivex

PYBIND11_MODULE(_lumivex, m) {
  using namespace lumivex;
  m.doc() = "The Lumivex library's networks (compiled part; use the lumivex package).";

  // Every library error derives from Exception and carries its message.
  py::register_exception<Exception>(m, "Error", PyExc_Exception);

  m.def("seed", [](std::uint64_t n) { RandSeed(n); }, py::arg("n"),
        "Restarts the library's random generator from n: a seeded run repeats.");

  py::class_<TPyTrainingResult>(m, "TrainingResult")
      .def_readonly("stop_reason", &TPyTrainingResult::StopReason)
      .def_readonly("epochs", &TPyTrainingResult::Epochs)
      .def_readonly("error", &TPyTrainingResult::Error)
      .def("__repr__", [](const TPyTrainingResult& r) {
        return "TrainingResult(stop_reason='" + r.StopReason + "', epochs=" + std::to_string(r.Epochs) +
               ", error=" + py::repr(py::float_(r.Error)).cast<std::string>() + ")";
      });

  py::class_<TCustomNeuroNetwork>(m, "Network", py::dynamic_attr())
      .def_property_readonly("class_name", [](const TCustomNeuroNetwork& n) { return n.ClassName(); })
      .def_property_readonly("kind", [](const TCustomNeuroNetwork& n) { return NetworkKindText(n); })
      .def_property_readonly("inputs", [](TCustomNeuroNetwork& n) { return n.InputCount(); })
      .def_property_readonly("outputs", [](TCustomNeuroNetwork& n) { return n.OutputCount(); })
      .def("save",
           [](const py::object& self, const std::string& path) {
             CheckCanRead(self);
             self.cast<TCustomNeuroNetwork&>().SaveToFile(path);
           },
           py::arg("path"), "Writes the network's file (the library's byte format).");

  // load() returns the most derived of these classes that is registered.
  py::class_<TAdalineNetwork, TCustomNeuroNetwork>(m, "Adaline", py::dynamic_attr())
      .def(py::init([](std::int32_t inputs, double learningRate, const std::optional<std::uint64_t>& seed) {
             if (inputs < 1) throw py::value_error("inputs must be at least 1");
             if (!std::isfinite(learningRate)) throw py::value_error("learning_rate must be a finite number");
             return BuildSeeded(seed, [&](TRandomSource random) {
               return std::make_unique<TAdalineNetwork>(inputs, learningRate, random);
             });
           }),
           py::arg("inputs"), py::arg("learning_rate"), py::kw_only(), py::arg("seed") = py::none())
      .def(
          "train",
          [](const py::object& self, const TArray& x, const TArray& y, std::int64_t maxSweeps,
             const py::object& callback) {
            auto& n = self.cast<TAdalineNetwork&>();
            const TArray column = AsColumn(y);
            CheckTrainingArrays(x, column, n.InputCount(), 1);
            CheckCallback(callback);
            auto patterns = PatternsFromArrays(x, column);
            return TrainWithCallback(self, n, *patterns, maxSweeps, callback);
          },
          py::arg("X"), py::arg("y"), py::arg("max_sweeps") = 1000, py::arg("callback") = py::none())
      .def(
          "train",
          [](const py::object& self, const TNeuroPatterns& patterns, std::int64_t maxSweeps,
             const py::object& callback) {
            auto& n = self.cast<TAdalineNetwork&>();
            CheckPatternSet(patterns, n.InputCount(), 1);
            CheckCallback(callback);
            return TrainWithCallback(self, n, const_cast<TNeuroPatterns&>(patterns), maxSweeps, callback);
          },
          py::arg("patterns"), py::arg("max_sweeps") = 1000, py::arg("callback") = py::none())
      .def("predict", &PredictAdaline, py::arg("X"))
      .def(NetworkPickling<TAdalineNetwork>());
  py::class_<TSelfOrganizingNetwork, TCustomNeuroNetwork>(m, "SelfOrganizingMap", py::dynamic_attr())
      .def(py::init(&MakeMap),
           py::arg("inputs"), py::arg("rows"), py::arg("columns"), py::arg("initial_rate"),
           py::arg("final_rate"), py::arg("radius"), py::arg("period"), py::arg("epochs"), py::kw_only(),
           py::arg("seed") = py::none())
      .def(
          "train",
          [](const py::object& self, const TArray& x, const py::object& callback, std::int64_t maxEpochs) {
            auto& map = self.cast<TSelfOrganizingNetwork&>();
            CheckCallback(callback);
            auto patterns = MapPatterns(map, x);
            return TrainWithCallback(self, map, *patterns, maxEpochs, callback);
          },
          py::arg("X"), py::arg("callback") = py::none(), py::arg("max_epochs") = 0)
      .def(
          "train",
          [](const py::object& self, const TNeuroPatterns& patterns, const py::object& callback,
             std::int64_t maxEpochs) {
            auto& map = self.cast<TSelfOrganizingNetwork&>();
            CheckPatternSet(patterns, map.InputCount(), -1);
            CheckCallback(callback);
            return TrainWithCallback(self, map, const_cast<TNeuroPatterns&>(patterns), maxEpochs, callback);
          },
          py::arg("patterns"), py::arg("callback") = py::none(), py::arg("max_epochs") = 0)
      .def(NetworkPickling<TSelfOrganizingNetwork>())
      .def_property_readonly("rows", [](const TSelfOrganizingNetwork& n) { return n.Rows; })
      .def_property_readonly("columns", [](const TSelfOrganizingNetwork& n) { return n.Columns; })
      .def("winners", &MapWinners, py::arg("X"))
      .def_property_readonly("weights", &MapWeights)
      .def(
          "quantization_error",
          [](const py::object& self, const TArray& x) {
            CheckCanRead(self);
            auto& map = self.cast<TSelfOrganizingNetwork&>();
            return map.QuantizationError(*MapPatterns(map, x));
          },
          py::arg("X"))
      .def(
          "topographic_error",
          [](const py::object& self, const TArray& x) {
            CheckCanRead(self);
            auto& map = self.cast<TSelfOrganizingNetwork&>();
            return map.TopographicError(*MapPatterns(map, x));
          },
          py::arg("X"))
      .def("u_matrix", [](const py::object& self) {
        CheckCanRead(self);
        auto& map = self.cast<TSelfOrganizingNetwork&>();
        const std::vector<double> u = map.UMatrix();
        py::array_t<double> result({static_cast<py::ssize_t>(map.Rows), static_cast<py::ssize_t>(map.Columns)});
        std::copy(u.begin(), u.end(), result.mutable_data());
        return result;
      });
  py::class_<TBidirectionalAssociativeMemoryNetwork, TCustomNeuroNetwork>(m, "BAM", py::dynamic_attr())
      .def(py::init<std::int32_t, std::int32_t>(), py::arg("n"), py::arg("m"))
      .def("learn", &BamLearn, py::arg("x"), py::arg("y"))
      .def("train", &BamTrain, py::arg("X"), py::arg("Y"))
      .def("train", &BamTrainPatterns, py::arg("patterns"))
      .def("recall", &BamRecall, py::arg("x"))
      .def(NetworkPickling<TBidirectionalAssociativeMemoryNetwork>());
  py::class_<TBidirectionalAssociativeMemorySystem, TBidirectionalAssociativeMemoryNetwork>(m, "BAMSystem", py::dynamic_attr())
      .def(py::init<std::int32_t, std::int32_t>(), py::arg("n"), py::arg("m"))
      .def(NetworkPickling<TBidirectionalAssociativeMemorySystem>());

  py::class_<TBackpropagationNetwork, TCustomNeuroNetwork>(m, "Backprop", py::dynamic_attr())
      .def(py::init(&MakeBackprop), py::arg("layers"), py::arg("learning_rate") = 0.1,
           py::arg("momentum") = 0.6, py::arg("init") = "scaled", py::kw_only(), py::arg("seed") = py::none())
      .def_property_readonly("layers", [](const TBackpropagationNetwork& n) { return n.Layers; })
      .def(
          "train",
          [](const py::object& self, const TArray& x, const TArray& y, std::int64_t maxEpochs,
             const py::object& callback) {
            auto& n = self.cast<TBackpropagationNetwork&>();
            CheckTrainingArrays(x, y, n.InputCount(), n.OutputCount());
            CheckCallback(callback);
            auto patterns = PatternsFromArrays(x, y);
            return TrainWithCallback(self, n, *patterns, maxEpochs, callback);
          },
          py::arg("X"), py::arg("Y"), py::arg("max_epochs") = 1000, py::arg("callback") = py::none())
      .def(
          "train",
          [](const py::object& self, const TNeuroPatterns& patterns, std::int64_t maxEpochs,
             const py::object& callback) {
            auto& n = self.cast<TBackpropagationNetwork&>();
            CheckPatternSet(patterns, n.InputCount(), n.OutputCount());
            CheckCallback(callback);
            return TrainWithCallback(self, n, const_cast<TNeuroPatterns&>(patterns), maxEpochs, callback);
          },
          py::arg("patterns"), py::arg("max_epochs") = 1000, py::arg("callback") = py::none())
      .def("predict", &Predict, py::arg("X"))
      .def(NetworkPickling<TBackpropagationNetwork>())
      .def_property("weights", &GetWeights, &SetWeights)
      .def_property(
          "tolerance", [](const TBackpropagationNetwork& n) { return n.Tolerance; },
          [](const py::object& self, double tolerance) {
            CheckCanChange(self);
            if (!std::isfinite(tolerance) || tolerance <= 0)
              throw py::value_error("tolerance must be a finite number above 0");
            self.cast<TBackpropagationNetwork&>().Tolerance = tolerance;
          });

  py::class_<TNeuroPatterns>(m, "PatternSet")
      .def_static(
          "from_arrays",
          [](const TArray& x, const TArray& y) {
            CheckMatrix(x, "X", -1);
            CheckMatrix(y, "Y", -1);
            if (x.shape(0) != y.shape(0))
              throw py::value_error("X has " + std::to_string(x.shape(0)) + " rows but Y has " +
                                    std::to_string(y.shape(0)));
            return PatternsFromArrays(x, y);
          },
          py::arg("X"), py::arg("Y"))
      .def_static("load", [](const std::string& path) { return TNeuroPatterns::CreateFromFile(path); },
                  py::arg("path"))
      .def("save", [](const TNeuroPatterns& p, const std::string& path) { p.SaveToFile(path); }, py::arg("path"))
      .def("__len__", [](const TNeuroPatterns& p) { return p.Count(); })
      .def_property_readonly("inputs", [](const TNeuroPatterns& p) { return PatternValues(p, true); })
      .def_property_readonly("outputs", [](const TNeuroPatterns& p) { return PatternValues(p, false); });

  m.def("info", &FileInfo, py::arg("path"),
        "What the file holds, as a dict: the facts `lumivex info --json` prints. Raises lumivex.Error.");
  m.def("load", [](const std::string& path) { return CreateAnyNetworkFromFile(path); }, py::arg("path"),
        "The network in any network file, as its own class. Raises lumivex.Error.");
}
