// The _lumivex extension: the library's network classes as Python classes,
// numpy arrays in and out. Every learning rule, file and value is the
// library's; this file only checks Python input, converts arrays and
// translates errors. The Python package (lumivex/__init__.py) re-exports it.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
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
#include "NeuroProcessState.h"
#include "NeuroGridMap.h"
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

// --- Python input made safe before it reaches the library ---

// An array argument as the float64 array the checks read. Complex numbers
// would lose their imaginary part in the cast, so they are refused; every
// other input converts as numpy converts it.
TArray RealArray(const py::handle& given, const std::string& name) {
  py::object array = py::reinterpret_borrow<py::object>(given);
  if (!py::isinstance<py::array>(array)) {
    try {
      array = py::module_::import("numpy").attr("asarray")(given);
    } catch (py::error_already_set& e) {
      throw py::value_error(name + " is not an array of numbers: " + std::string(py::str(e.value())));
    }
  }
  if (py::array(array).dtype().kind() == 'c')
    throw py::type_error(name + " holds complex numbers; the networks take real ones (pass " + name +
                         ".real for the real parts)");
  TArray result = TArray::ensure(array);
  if (!result) {
    PyErr_Clear();
    throw py::value_error(name + " is not an array of numbers");
  }
  return result;
}

// A path argument (str, bytes or os.PathLike, as open() takes) as the bytes
// the file functions open. A NUL would end the name early in the system's
// calls and open another file, so it is refused.
std::string PathText(const py::handle& path) {
  py::object encoded;
  try {
    encoded = py::module_::import("os").attr("fsencode")(path);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    throw py::type_error("path must be a str, bytes or os.PathLike object (such as pathlib.Path), not " +
                         std::string(py::str(py::type::handle_of(path).attr("__name__"))));
  }
  std::string text = encoded.cast<std::string>();
  if (text.find('\0') != std::string::npos)
    throw py::value_error("path holds a NUL character, which no file name can hold");
  return text;
}

// The path as Python shows it (a str), for results that name the file.
py::object PathShown(const std::string& path) {
  return py::module_::import("os").attr("fsdecode")(py::bytes(path));
}

// Sizes a network may have: the bytes its objects take must fit in the
// machine's memory, checked before the first object is built, so that a
// mistyped size gives one clear line instead of minutes of paging and a
// bare MemoryError. The bytes a link and a node take are what the library's
// objects take on a 64-bit build at the peak of training (the link, its
// places in both nodes' lists and the network's, the trainer's copy), as
// `scripts/run-bench memory` measures them: about 79 a link and 523 a node
// (built alone: 57 and 123), with a fifth more for a margin.
constexpr std::uint64_t BytesPerLink = 96;
constexpr std::uint64_t BytesPerNode = 640;

std::uint64_t MachineMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// a * b, or the largest count when that overflows: a size this large is
// refused whatever its exact value.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Refuses a network of `links` links and `nodes` nodes that the library
// cannot number or the machine cannot hold.
void CheckNetworkSize(std::uint64_t links, std::uint64_t nodes) {
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  if (links > most || nodes > most)
    throw py::value_error("a network of " + Grouped(links) + " links and " + Grouped(nodes) +
                          " nodes is more than the library can number (2,147,483,647 of each at most)");
  const std::uint64_t bytes = Plus(Times(links, BytesPerLink), Times(nodes, BytesPerNode));
  const std::uint64_t memory = MachineMemory();
  if (bytes > memory)
    throw py::value_error("a network of " + Grouped(links) + " links needs about " + Grouped(bytes) +
                          " bytes (" + std::to_string(BytesPerLink) + " a link), more than this machine's " +
                          Grouped(memory) + " bytes of memory; make it smaller");
}

// Rows a prediction computes between two looks for Ctrl-C.
constexpr py::ssize_t PredictChunkRows = 16384;

// The bytes a file function reads at most from one file: the limit the
// network loaders keep to.
constexpr std::uint64_t PatternFileSizeLimit = NetworkFileSizeLimit;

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
template <typename TTrainCall>
TPyTrainingResult TrainCallWithCallback(const py::object& self, std::int64_t maxEpochs, const py::object& callback,
                                        TTrainCall train);

TPyTrainingResult TrainWithCallback(const py::object& self, TAdalineNetwork& network, TNeuroPatterns& patterns,
                                    std::int64_t maxEpochs, const py::object& callback) {
  // Each kind's own, as the command calls it; the observer is the call's
  // alone, so nothing of this frame stays behind in the network.
  return TrainCallWithCallback(self, maxEpochs, callback, [&](const TEpochObserver& observer) {
    return network.TrainBounded(&patterns, maxEpochs, observer);
  });
}

// TrainWithCallback for any training call train(observer).
template <typename TTrainCall>
TPyTrainingResult TrainCallWithCallback(const py::object& self, std::int64_t maxEpochs, const py::object& callback,
                                        TTrainCall train) {
  if (maxEpochs < 0) throw py::value_error("the bound on epochs must be 0 (none) or more");
  if (UseOf(self) != Idle) RefuseBusy();  // also a train() from inside the callback
  TPyTrainingResult out;
  std::exception_ptr raised;
  const TEpochObserver observer = [&](const TEpochReport& report) {
    out.Error = report.MeanAbsError;
    py::gil_scoped_acquire gil;
    // Ctrl-C reaches Python only through this check while the library runs
    // without the GIL; stopping here leaves the network as this epoch left it.
    if (PyErr_CheckSignals() != 0) {
      raised = std::make_exception_ptr(py::error_already_set());
      return true;
    }
    if (callback.is_none()) return false;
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
    result = train(observer);
  }
  out.StopReason = StopReasonText(result.End);
  out.Epochs = result.Epochs;
  if (raised) {
    try {
      std::rethrow_exception(raised);
    } catch (py::error_already_set& e) {
      // Ctrl-C may come before the callback has seen the epoch it ended:
      // the interrupt carries what training did, for a caller that keeps it.
      if (e.matches(PyExc_KeyboardInterrupt)) e.value().attr("training_result") = py::cast(out);
      throw;
    }
  }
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
py::array_t<double> PredictAdaline(const py::object& self, const py::object& givenX) {
  const TArray x = RealArray(givenX, "X");
  CheckCanRead(self);
  const TAdalineNetwork& network = self.cast<TAdalineNetwork&>();
  CheckMatrix(x, "X", network.InputCount());
  const py::ssize_t inputs = x.shape(1);
  const py::ssize_t rows = x.shape(0);
  py::array_t<double> result(rows);
  double* out = result.mutable_data();
  const double* in = x.data();
  // A chunk of rows at a time, with Ctrl-C heard between chunks.
  bool interrupted = false;
  auto predict = [&] {
    for (py::ssize_t first = 0; first < rows && !interrupted; first += PredictChunkRows) {
      const py::ssize_t count = std::min<py::ssize_t>(PredictChunkRows, rows - first);
      for (py::ssize_t r = first; r < first + count; ++r)
        out[r] = network.Predict(std::span<const double>(in + r * inputs, static_cast<std::size_t>(inputs)));
      if (first + count < rows) {
        py::gil_scoped_acquire gil;
        interrupted = PyErr_CheckSignals() != 0;
      }
    }
  };
  if (UseOf(self) == InCallback) {  // training waits for this thread
    predict();
  } else {
    TReading reading(self);
    py::gil_scoped_release release;
    predict();
  }
  if (interrupted) throw py::error_already_set();
  return result;
}

// --- The self-organizing map ---

// A pattern set of the rows of X (already checked for its columns) and no
// desired outputs.
std::unique_ptr<TNeuroPatterns> RowPatterns(const TArray& x) {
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

// The rows of X as a pattern set for the map (checked first).
std::unique_ptr<TNeuroPatterns> MapPatterns(TSelfOrganizingNetwork& map, const TArray& x) {
  CheckMatrix(x, "X", map.InputCount());
  return RowPatterns(x);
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
  const std::uint64_t mapNodes = Times(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(columns));
  CheckNetworkSize(Times(mapNodes, static_cast<std::uint64_t>(inputs)), Plus(mapNodes, static_cast<std::uint64_t>(inputs)));
  return BuildSeeded(seed, [&](TRandomSource random) {
    return std::make_unique<TSelfOrganizingNetwork>(inputs, rows, columns, initialRate, finalRate, radius,
                                                    period, epochs, random);
  });
}

py::array_t<std::int64_t> MapWinners(const py::object& self, const py::object& givenX) {
  const TArray x = RealArray(givenX, "X");
  CheckCanRead(self);
  auto& map = self.cast<TSelfOrganizingNetwork&>();
  CheckMatrix(x, "X", map.InputCount());
  const py::ssize_t inputs = x.shape(1);
  py::array_t<std::int64_t> result({x.shape(0), py::ssize_t{2}});
  std::int64_t* out = result.mutable_data();
  const double* in = x.data();
  const py::ssize_t rows = x.shape(0);
  // A chunk of rows at a time through the library's own search, with
  // Ctrl-C heard between chunks.
  bool interrupted = false;
  auto find = [&] {
    std::vector<TMapWinner> winners;
    for (py::ssize_t first = 0; first < rows && !interrupted; first += PredictChunkRows) {
      const py::ssize_t count = std::min<py::ssize_t>(PredictChunkRows, rows - first);
      winners.assign(static_cast<std::size_t>(count), TMapWinner{});
      map.FindWinners(std::span<const double>(in + first * inputs, static_cast<std::size_t>(count * inputs)),
                      winners);
      for (py::ssize_t r = 0; r < count; ++r) {
        out[2 * (first + r)] = winners[static_cast<std::size_t>(r)].Row;
        out[2 * (first + r) + 1] = winners[static_cast<std::size_t>(r)].Column;
      }
      if (first + count < rows) {
        py::gil_scoped_acquire gil;
        interrupted = PyErr_CheckSignals() != 0;
      }
    }
  };
  if (UseOf(self) == InCallback) {  // training waits for this thread
    find();
  } else {
    TReading reading(self);
    py::gil_scoped_release release;
    find();
  }
  if (interrupted) throw py::error_already_set();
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

// --- The grid map ---

// The words of the grid map's choices, as the lumivex command spells them.
template <typename TEnum, std::size_t N>
TEnum ChoiceOf(const std::string& word, const char* (&words)[N], const char* name) {
  for (std::size_t i = 0; i < N; ++i)
    if (word == words[i]) return static_cast<TEnum>(i);
  std::string known;
  for (std::size_t i = 0; i < N; ++i) known += std::string(i == 0 ? "" : ", ") + "\"" + words[i] + "\"";
  throw py::value_error(std::string(name) + " must be one of " + known + ", not \"" + word + "\"");
}
const char* TopologyWords[] = {"rect", "hex"};
const char* NeighbourhoodWords[] = {"bubble", "gaussian", "cut-gaussian", "mexican-hat"};
const char* ModeWords[] = {"online", "batch"};
const char* InitialisationWords[] = {"random", "sample", "pca"};
const char* ShapeWords[] = {"linear", "exponential", "inverse-time"};
const char* GridDistanceWords[] = {"steps", "centres"};

TMapSchedule ScheduleOf(const py::tuple& given, const char* name) {
  if (given.size() != 3)
    throw py::value_error(std::string(name) + " must be (shape, start, end), e.g. (\"linear\", 0.5, 0.01)");
  return {ChoiceOf<TScheduleShape>(given[0].cast<std::string>(), ShapeWords, name), given[1].cast<double>(),
          given[2].cast<double>()};
}

py::tuple ScheduleTuple(const TMapSchedule& schedule) {
  return py::make_tuple(ShapeWords[static_cast<std::size_t>(schedule.Shape) % 3], schedule.Start, schedule.End);
}

std::unique_ptr<TGridMapNetwork> MakeGridMap(std::int32_t inputs, std::int32_t rows, std::int32_t columns,
                                             const std::string& topology, bool toroidal,
                                             const std::string& neighbourhood, const std::string& mode, bool shuffle,
                                             const std::string& gridDistance, bool drawWithReplacement,
                                             bool halfRadiusBelowOne, const py::tuple& rate, const py::tuple& radius, std::int32_t epochs,
                                             const std::optional<std::uint64_t>& seed, std::int32_t threads) {
  if (inputs < 1 || rows < 1 || columns < 1)
    throw py::value_error("inputs, rows and columns must each be at least 1");
  if (threads < 1) throw py::value_error("threads must be at least 1");
  const std::uint64_t mapNodes = Times(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(columns));
  CheckNetworkSize(Times(mapNodes, static_cast<std::uint64_t>(inputs)), Plus(mapNodes, static_cast<std::uint64_t>(inputs)));
  TGridMapSettings settings;
  settings.Rows = rows;
  settings.Columns = columns;
  settings.Topology = ChoiceOf<TGridTopology>(topology, TopologyWords, "topology");
  settings.Toroidal = toroidal;
  settings.Neighbourhood = ChoiceOf<TMapNeighbourhood>(neighbourhood, NeighbourhoodWords, "neighbourhood");
  settings.Mode = ChoiceOf<TMapTrainingMode>(mode, ModeWords, "mode");
  settings.Shuffle = shuffle;
  settings.GridDistance = ChoiceOf<TMapGridDistance>(gridDistance, GridDistanceWords, "grid_distance");
  settings.DrawWithReplacement = drawWithReplacement;
  settings.HalfRadiusBelowOne = halfRadiusBelowOne;
  settings.Rate = ScheduleOf(rate, "rate");
  settings.Radius = ScheduleOf(radius, "radius");
  settings.EpochCount = epochs;
  auto map = BuildSeeded(seed, [&](TRandomSource random) {
    return std::make_unique<TGridMapNetwork>(inputs, settings, random);
  });
  map->ThreadCount = threads;
  return map;
}

// The rows of X for the grid map: a 2-D array of the map's inputs; NaN is
// a missing value, which the library leaves out (an infinity it refuses).
void CheckMapRows(const TArray& x, std::int64_t inputs) {
  if (x.ndim() != 2)
    throw py::value_error("X must be a 2-D array (rows x columns), not " + std::to_string(x.ndim()) + "-D");
  if (x.shape(1) != inputs)
    throw py::value_error("X has " + std::to_string(x.shape(1)) + " columns; the network needs " +
                          std::to_string(inputs));
}

std::unique_ptr<TNeuroPatterns> GridMapPatterns(const TGridMapNetwork& map, const TArray& x) {
  CheckMapRows(x, map.InputCount());
  return RowPatterns(x);
}

// Runs query(map) on the map without the GIL (with it while training waits
// in a callback on this thread), counted as a reading.
template <typename TQuery>
auto ReadGridMap(const py::object& self, TQuery query) {
  CheckCanRead(self);
  const auto& map = self.cast<const TGridMapNetwork&>();
  if (UseOf(self) == InCallback) return query(map);
  TReading reading(self);
  py::gil_scoped_release release;
  return query(map);
}

// Per node values as a rows x columns array.
template <typename T>
py::array_t<T> GridArray(const TGridMapNetwork& map, const std::vector<T>& values) {
  py::array_t<T> result({static_cast<py::ssize_t>(map.Rows()), static_cast<py::ssize_t>(map.Columns())});
  std::copy(values.begin(), values.end(), result.mutable_data());
  return result;
}

py::array_t<std::int64_t> GridMapWinners(const py::object& self, const py::object& givenX) {
  const TArray x = RealArray(givenX, "X");
  const auto& map = self.cast<const TGridMapNetwork&>();
  CheckMapRows(x, map.InputCount());
  const auto rows = static_cast<std::size_t>(x.shape(0));
  std::vector<TMapWinner> winners(rows);
  ReadGridMap(self, [&](const TGridMapNetwork& m) {
    m.FindWinners(std::span<const double>(x.data(), rows * static_cast<std::size_t>(x.shape(1))), winners);
    return 0;
  });
  py::array_t<std::int64_t> result({static_cast<py::ssize_t>(rows), py::ssize_t{2}});
  std::int64_t* out = result.mutable_data();
  for (std::size_t r = 0; r < rows; ++r) {
    out[2 * r] = winners[r].Row;
    out[2 * r + 1] = winners[r].Column;
  }
  return result;
}

py::array_t<double> GridMapDistances(const py::object& self, const py::object& givenX) {
  const TArray x = RealArray(givenX, "X");
  const auto& map = self.cast<const TGridMapNetwork&>();
  CheckMapRows(x, map.InputCount());
  const py::ssize_t rows = x.shape(0), inputs = x.shape(1), nodes = map.NodeTotal();
  py::array_t<double> result({rows, nodes});
  double* out = result.mutable_data();
  ReadGridMap(self, [&](const TGridMapNetwork& m) {
    for (py::ssize_t r = 0; r < rows; ++r) {
      const std::vector<double> d =
          m.Distances(std::span<const double>(x.data() + r * inputs, static_cast<std::size_t>(inputs)));
      std::copy(d.begin(), d.end(), out + r * nodes);
    }
    return 0;
  });
  return result;
}

py::array_t<double> GridMapWeights(const py::object& self) {
  CheckCanRead(self);
  const auto& map = self.cast<const TGridMapNetwork&>();
  const py::ssize_t inputs = map.InputCount();
  py::array_t<double> result({static_cast<py::ssize_t>(map.Rows()), static_cast<py::ssize_t>(map.Columns()), inputs});
  double* out = result.mutable_data();
  for (std::int32_t node = 0; node < map.NodeTotal(); ++node)
    for (std::int32_t i = 0; i < inputs; ++i) *out++ = map.Weight(node, i);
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

// Sizes the library refuses itself are left to it (its messages); only a
// size the machine cannot hold is refused here, before building.
void CheckBamSize(std::int32_t n, std::int32_t m) {
  if (n > 0 && m > 0)
    CheckNetworkSize(Times(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(m)),
                     Plus(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(m)));
}

void BamLearn(const py::object& self, const py::object& givenX, const py::object& givenY) {
  const TArray x = RealArray(givenX, "x");
  const TArray y = RealArray(givenY, "y");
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

void BamTrain(const py::object& self, const py::object& givenX, const py::object& givenY) {
  const TArray x = RealArray(givenX, "X");
  const TArray y = RealArray(givenY, "Y");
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

py::tuple BamRecall(const py::object& self, const py::object& givenX) {
  const TArray x = RealArray(givenX, "x");
  CheckCanChange(self);  // recall leaves its state in the nodes
  auto& bam = self.cast<TBidirectionalAssociativeMemoryNetwork&>();
  CheckVector(x, "x", bam.InputLayerSize);
  const TBAMRecall recall =
      RecallVector(bam, std::span<const double>(x.data(), static_cast<std::size_t>(bam.InputLayerSize)));
  py::array_t<double> outputs(static_cast<py::ssize_t>(recall.Outputs.size()));
  std::copy(recall.Outputs.begin(), recall.Outputs.end(), outputs.mutable_data());
  return py::make_tuple(outputs, recall.Error);
}

// A learning rate as scikit-learn checks one: above 0 and finite.
std::string NumberText(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

void CheckLearningRate(double rate, const char* name = "learning_rate") {
  if (!std::isfinite(rate) || rate <= 0)
    throw py::value_error(std::string(name) + " must be a finite number above 0, not " + NumberText(rate));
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
  CheckLearningRate(learningRate);
  if (!std::isfinite(momentum) || momentum < 0 || momentum >= 1)
    throw py::value_error("momentum must be a finite number from 0 up to but not including 1, not " +
                          NumberText(momentum));
  std::uint64_t links = 0, nodes = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    nodes = Plus(nodes, static_cast<std::uint64_t>(sizes[i]));
    if (i > 0) links = Plus(links, Times(static_cast<std::uint64_t>(sizes[i - 1]), static_cast<std::uint64_t>(sizes[i])));
  }
  CheckNetworkSize(links, nodes);
  // The library's draw order, as the lumivex command's: one seed gives the command's weights.
  const auto layerCount = static_cast<std::int32_t>(sizes.size());
  if (!seed) return CreateBackpropagationNetwork(layerCount, learningRate, momentum, sizes, weights);
  TRandomGenerator own(*seed);
  return CreateBackpropagationNetwork(layerCount, learningRate, momentum, sizes, weights, own);
}

py::array_t<double> Predict(const py::object& self, const py::object& givenX) {
  const TArray x = RealArray(givenX, "X");
  auto& network = self.cast<TBackpropagationNetwork&>();
  const std::int64_t inputs = network.InputCount();
  const std::int64_t outputs = network.OutputCount();
  CheckMatrix(x, "X", inputs);
  const py::ssize_t rows = x.shape(0);
  py::array_t<double> result({rows, static_cast<py::ssize_t>(outputs)});
  const double* in = x.data();
  double* out = result.mutable_data();
  // Through the library's forward pass for many rows, a chunk at a time:
  // the objects are checked once a chunk, and Ctrl-C is heard between chunks.
  bool interrupted = false;
  auto forward = [&] {
    for (py::ssize_t first = 0; first < rows && !interrupted; first += PredictChunkRows) {
      const py::ssize_t count = std::min<py::ssize_t>(PredictChunkRows, rows - first);
      network.ForwardRows(
          std::span<const double>(in + first * inputs, static_cast<std::size_t>(count * inputs)),
          std::span<double>(out + first * outputs, static_cast<std::size_t>(count * outputs)));
      if (first + count < rows) {
        py::gil_scoped_acquire gil;
        interrupted = PyErr_CheckSignals() != 0;
      }
    }
  };
  CheckCanRead(self);
  if (UseOf(self) == InCallback) {
    // While the observer runs, training's own copy is ahead of the links,
    // and Forward (const, for many threads) reads the links: one of the
    // network's operations brings them up to date first.
    if (network.LayerCount > 1) network.LayerWeights(1);
    forward();
  } else {
    TReading reading(self);
    py::gil_scoped_release release;
    forward();
  }
  if (interrupted) throw py::error_already_set();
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
    const std::string name = "weights[" + std::to_string(i) + "]";
    TArray a = RealArray(given[i], name);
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


// --- Pattern files, read as strictly as network files ---

// The stream, with its first bytes (already read) given back in front.
class TPrefixedStream final : public TStream {
 public:
  TPrefixedStream(std::string prefix, TStream& rest) : Prefix(std::move(prefix)), Rest(rest) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    auto* out = static_cast<char*>(buffer);
    const std::size_t first = std::min(count, Prefix.size() - Used);
    std::copy_n(Prefix.data() + Used, first, out);
    Used += first;
    return first + (count > first ? Rest.Read(out + first, count - first) : 0);
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Remaining() const override {
    const std::int64_t rest = Rest.Remaining();
    if (rest == std::numeric_limits<std::int64_t>::max()) return rest;
    return rest + static_cast<std::int64_t>(Prefix.size() - Used);
  }

 private:
  std::string Prefix;
  std::size_t Used = 0;
  TStream& Rest;
};

[[noreturn]] void RefusePatternFile(const std::string& path, const std::string& why) {
  throw ENeuroException("Cannot load pattern file " + path + ": " + why + ".");
}

// Why the bytes are not one pattern set, in the words `lumivex info` uses:
// a network file named as such; bytes after the set (setEnd >= 0); a set
// cut short (ranOut); else the file's problem.
[[noreturn]] void RefusePatternBytes(const std::string& path, std::string_view bytes, std::int64_t setEnd,
                                     bool ranOut = false) {
  // The diagnosis builds what the bytes hold only to name it.
  detail::TProcessStateRewind rewind;
  const TFileContents contents = ReadFileContents(bytes);
  if (contents.Network)
    RefusePatternFile(path, std::string("it holds ") + (NetworkKindText(*contents.Network)[0] == 'A' ? "an " : "a ") +
                                NetworkKindText(*contents.Network) + ", not a pattern set (load it with lumivex.load)");
  if (setEnd >= 0) {
    const auto extra = static_cast<std::int64_t>(bytes.size()) - setEnd;
    RefusePatternFile(path, std::to_string(extra) + (extra == 1 ? " byte follows" : " bytes follow") +
                                " a pattern set that ends at byte " + std::to_string(setEnd) +
                                " (two files run together, or one damaged)");
  }
  if (ranOut)
    RefusePatternFile(path, "truncated at byte " + std::to_string(bytes.size()) +
                                " (the pattern set needs more bytes than the file holds)");
  RefusePatternFile(path, contents.Problem.empty() ? "not a pattern set" : contents.Problem);
}

// A pattern set from a whole stream: a count of 0 or more, the records,
// nothing after them. A regular file is read as it goes (bytes kept only
// to say what is wrong); other sources arrive as bytes, up to the cap.
std::unique_ptr<TNeuroPatterns> LoadPatternStream(const std::string& path, TStream& stream,
                                                  const std::function<std::string()>& bytes) {
  if (stream.Remaining() == 0) RefusePatternFile(path, "the file is empty");
  std::string head(4, '\0');
  head.resize(stream.Read(head.data(), head.size()));
  if (head.size() == 4) {
    std::int32_t count = 0;
    std::memcpy(&count, head.data(), 4);
    if (count < 0) RefusePatternFile(path, "its pattern count is negative (" + std::to_string(count) + ")");
  }
  TPrefixedStream whole(std::move(head), stream);
  auto patterns = std::make_unique<TNeuroPatterns>();
  std::int64_t setEnd = -1;
  try {
    patterns->LoadFromStream(whole);
  } catch (const EReadError&) {
    RefusePatternBytes(path, bytes(), -1, true);
  } catch (const Exception&) {
    RefusePatternBytes(path, bytes(), -1);
  }
  char extra = 0;
  if (whole.Read(&extra, 1) != 0) {
    const std::string all = bytes();
    std::int64_t end = 4;
    for (std::int32_t p = 0; p < patterns->Count(); ++p)
      end += 8 + 8 * (std::int64_t{patterns->Pattern(p)->InputCount()} + patterns->Pattern(p)->OutputCount());
    setEnd = end;
    RefusePatternBytes(path, all, setEnd);
  }
  return patterns;
}

std::unique_ptr<TNeuroPatterns> LoadPatternFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    TFileStream file(path, TFileStream::TMode::OpenRead);
    if (file.Remaining() != std::numeric_limits<std::int64_t>::max() &&
        static_cast<std::uint64_t>(file.Remaining()) > PatternFileSizeLimit)
      throw EStreamError("File " + path + " is larger than " + std::to_string(PatternFileSizeLimit) + " bytes (" +
                         std::to_string(file.Remaining()) + " bytes).");
    return LoadPatternStream(path, file, [&] { return LoadFileBytes(path, PatternFileSizeLimit); });
  }
  const std::string bytes = LoadFileBytes(path, PatternFileSizeLimit);
  TMemoryStream stream{std::string_view(bytes)};
  return LoadPatternStream(path, stream, [&] { return bytes; });
}

py::object FactValue(const TFileFactValue& value) {
  return std::visit([](const auto& v) { return py::object(py::cast(v)); }, value);
}

// What `lumivex info --json` prints for the file, as a dict in the same
// order: the file's name and kind, the library's facts, its size.
py::dict FileInfo(const py::object& given) {
  const std::string path = PathText(given);
  const std::string bytes = LoadFileBytes(path, NetworkFileSizeLimit);
  const TFileContents contents = ReadFileContents(bytes);
  if (!contents.Problem.empty()) throw ENeuroException("Cannot describe file " + path + ": " + contents.Problem + ".");
  py::dict info;
  info["file"] = PathShown(path);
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


// --- Every method refuses an object whose C++ part was never built ---

// Whether self's C++ object exists: Class.__new__(Class) without __init__,
// or a pickle that never reached __setstate__, leaves an instance with no
// object behind it, and a method reading it would read freed memory.
bool IsBuilt(const py::handle& self) {
  auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
  for (const auto& part : py::detail::values_and_holders(instance))
    if (!part.holder_constructed() || part.value_ptr() == nullptr) return false;
  return true;
}

// The parameter list of one overload in pybind11's description of a
// function, "(self: T, X: object, max_epochs: int = 1000) -> R", as
// "(X, max_epochs=1000)".
std::string ParameterList(const std::string& line) {
  const std::size_t open = line.find('(');
  if (open == std::string::npos) return "";
  std::vector<std::string> names;
  std::string current;
  int depth = 0;
  std::size_t end = open + 1;
  for (; end < line.size(); ++end) {
    const char c = line[end];
    if (c == '(' || c == '[') ++depth;
    if (c == ']' || (c == ')' && depth > 0)) --depth;
    else if (c == ')') break;
    if (c == ',' && depth == 0) {
      names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) names.push_back(current);
  std::string out;
  for (std::string part : names) {
    part.erase(0, part.find_first_not_of(' '));
    const std::size_t colon = part.find(':');
    std::string name = part.substr(0, colon);
    if (name == "self" || name == "*" || name.empty()) continue;
    const std::size_t equals = part.find(" = ");
    if (equals != std::string::npos) name += "=" + part.substr(equals + 3);
    out += (out.empty() ? "" : ", ") + name;
  }
  return "(" + out + ")";
}

// One sentence in place of pybind11's dump of every overload's signature and
// the reprs of the arguments (a whole array's, for one).
std::string ArgumentsMessage(const std::string& dump, const std::string& name, const py::args& args,
                             const py::kwargs& kwargs, bool method) {
  std::vector<std::string> forms;
  std::size_t at = 0;
  while ((at = dump.find('\n', at)) != std::string::npos) {
    ++at;
    const std::size_t lineEnd = dump.find('\n', at);
    const std::string line = dump.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
    const std::size_t first = line.find_first_not_of(' ');
    // "    1. (self: T, ...) -> R" for a method, "    1. module.T(...)" for a constructor.
    const std::size_t dot = first == std::string::npos ? first : line.find(". ", first);
    if (dot != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first])) &&
        line.find_first_not_of("0123456789", first) == dot)
      forms.push_back(ParameterList(line.substr(dot + 2)));
  }
  std::string given;
  for (std::size_t i = method ? 1 : 0; i < args.size(); ++i)
    given += (given.empty() ? "" : ", ") + std::string(py::str(py::type::handle_of(args[i]).attr("__name__")));
  for (const auto& item : kwargs)
    given += (given.empty() ? "" : ", ") + std::string(py::str(item.first)) + "=" +
             std::string(py::str(py::type::handle_of(item.second).attr("__name__")));
  std::string takes;
  for (std::size_t i = 0; i < forms.size(); ++i) takes += (i == 0 ? "" : " or ") + forms[i];
  return name + "() takes " + (takes.empty() ? "other arguments" : takes) + ", not (" + given + ")";
}

// Refuses an argument of the module's classes whose C++ object was never built.
void RequireBuilt(const py::handle& value, const py::tuple& classes, bool isSelf) {
  if (!PyObject_IsInstance(value.ptr(), classes.ptr()) || IsBuilt(value)) return;
  const std::string type = py::str(py::type::handle_of(value).attr("__name__"));
  const std::string remedy = type == "PatternSet"       ? "PatternSet.from_arrays(...) or PatternSet.load(path)"
                             : type == "TrainingResult" ? "a network's train(...)"
                                                        : "lumivex." + type + "(...) or lumivex.load(path)";
  throw std::runtime_error(std::string(isSelf ? "this " : "the ") + type + (isSelf ? "" : " given") +
                           " was never built (it was made by " + type +
                           ".__new__ without __init__, or by a damaged pickle); make one with " + remedy);
}

// f wrapped: refuses an unbuilt self or argument and rewrites an argument
// mismatch as one sentence. classes: every class of the module.
// (A property's functions take self first too: onSelf.)
py::cpp_function Guarded(const py::object& f, const py::object& cls, const std::string& name, bool method,
                         bool checkSelf, const py::tuple& classes, bool onSelf = false) {
  const std::string shown = std::string(py::str(cls.attr("__name__"))) + "." + name;
  onSelf = onSelf || method;
  auto call = [f, classes, shown, method, checkSelf, onSelf](const py::args& args,
                                                              const py::kwargs& kwargs) -> py::object {
    for (std::size_t i = 0; i < args.size(); ++i)
      if (i > 0 || !onSelf || checkSelf) RequireBuilt(args[i], classes, onSelf && i == 0);
    for (const auto& item : kwargs) RequireBuilt(item.second, classes, false);
    try {
      return f(*args, **kwargs);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_TypeError)) throw;
      const std::string text = py::str(e.value());
      if (text.find("incompatible function arguments") == std::string::npos &&
          text.find("incompatible constructor arguments") == std::string::npos)
        throw;
      throw py::type_error(ArgumentsMessage(text, shown, args, kwargs, method));
    }
  };
  py::object doc = py::getattr(f, "__doc__", py::none());
  const std::string text = doc.is_none() ? std::string() : std::string(py::str(doc));
  if (method) return py::cpp_function(call, py::name(name.c_str()), py::is_method(cls), py::doc(text.c_str()));
  return py::cpp_function(call, py::name(name.c_str()), py::doc(text.c_str()));
}

// Puts Guarded on every method and property the class itself defines
// (inherited ones are guarded on their own class).
void GuardClass(const py::object& cls, const py::tuple& classes) {
  py::object property = py::module_::import("builtins").attr("property");
  py::object staticmethod = py::module_::import("builtins").attr("staticmethod");
  py::list items = py::list(cls.attr("__dict__").attr("items")());
  for (const auto& item : items) {
    const auto pair = item.cast<py::tuple>();
    const std::string name = py::str(pair[0]);
    py::object value = pair[1];
    if (name == "__new__" || name == "__setstate__" || name == "__doc__" || name == "__module__" ||
        name == "__dict__" || name == "__weakref__")
      continue;
    if (py::isinstance(value, property)) {
      py::object get = value.attr("fget"), set = value.attr("fset");
      cls.attr(pair[0]) = property(get.is_none() ? get : Guarded(get, cls, name, false, true, classes, true),
                                   set.is_none() ? set : Guarded(set, cls, name, false, true, classes, true), py::none(),
                                   value.attr("__doc__"));
    } else if (py::isinstance(value, staticmethod)) {
      cls.attr(pair[0]) = staticmethod(Guarded(value.attr("__func__"), cls, name, false, false, classes));
    } else if (PyInstanceMethod_Check(value.ptr())) {
      py::object function = py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(value.ptr()));
      cls.attr(pair[0]) = Guarded(function, cls, name, true, name != "__init__", classes);
    }
  }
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
           [](const py::object& self, const py::object& path) {
             CheckCanRead(self);
             const std::string name = PathText(path);
             self.cast<TCustomNeuroNetwork&>().SaveToFile(name);
           },
           py::arg("path"), "Writes the network's file (the library's byte format).");

  // load() returns the most derived of these classes that is registered.
  py::class_<TAdalineNetwork, TCustomNeuroNetwork>(m, "Adaline", py::dynamic_attr())
      .def(py::init([](std::int32_t inputs, double learningRate, const std::optional<std::uint64_t>& seed) {
             if (inputs < 1) throw py::value_error("inputs must be at least 1");
             CheckLearningRate(learningRate);
             CheckNetworkSize(static_cast<std::uint64_t>(inputs), Plus(static_cast<std::uint64_t>(inputs), 1));
             return BuildSeeded(seed, [&](TRandomSource random) {
               return std::make_unique<TAdalineNetwork>(inputs, learningRate, random);
             });
           }),
           py::arg("inputs"), py::arg("learning_rate"), py::kw_only(), py::arg("seed") = py::none())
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
      .def(
          "train",
          [](const py::object& self, const py::object& givenX, const py::object& givenY, std::int64_t maxSweeps,
             const py::object& callback) {
            auto& n = self.cast<TAdalineNetwork&>();
            const TArray x = RealArray(givenX, "X");
            const TArray column = AsColumn(RealArray(givenY, "y"));
            CheckTrainingArrays(x, column, n.InputCount(), 1);
            CheckCallback(callback);
            auto patterns = PatternsFromArrays(x, column);
            return TrainWithCallback(self, n, *patterns, maxSweeps, callback);
          },
          py::arg("X"), py::arg("y"), py::arg("max_sweeps") = 1000, py::arg("callback") = py::none())
      .def("predict", &PredictAdaline, py::arg("X"))
      .def(NetworkPickling<TAdalineNetwork>());
  py::class_<TSelfOrganizingNetwork, TCustomNeuroNetwork>(m, "SelfOrganizingMap", py::dynamic_attr())
      .def(py::init(&MakeMap),
           py::arg("inputs"), py::arg("rows"), py::arg("columns"), py::arg("initial_rate"),
           py::arg("final_rate"), py::arg("radius"), py::arg("period"), py::arg("epochs"), py::kw_only(),
           py::arg("seed") = py::none())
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
      .def(
          "train",
          [](const py::object& self, const py::object& givenX, const py::object& callback, std::int64_t maxEpochs) {
            auto& map = self.cast<TSelfOrganizingNetwork&>();
            const TArray x = RealArray(givenX, "X");
            CheckCallback(callback);
            auto patterns = MapPatterns(map, x);
            return TrainWithCallback(self, map, *patterns, maxEpochs, callback);
          },
          py::arg("X"), py::arg("callback") = py::none(), py::arg("max_epochs") = 0)
      .def(NetworkPickling<TSelfOrganizingNetwork>())
      .def_property_readonly("rows", [](const TSelfOrganizingNetwork& n) { return n.Rows; })
      .def_property_readonly("columns", [](const TSelfOrganizingNetwork& n) { return n.Columns; })
      .def("winners", &MapWinners, py::arg("X"))
      .def_property_readonly("weights", &MapWeights)
      .def(
          "quantization_error",
          [](const py::object& self, const py::object& givenX) {
            CheckCanRead(self);
            auto& map = self.cast<TSelfOrganizingNetwork&>();
            const TArray x = RealArray(givenX, "X");
            return map.QuantizationError(*MapPatterns(map, x));
          },
          py::arg("X"))
      .def(
          "topographic_error",
          [](const py::object& self, const py::object& givenX) {
            CheckCanRead(self);
            auto& map = self.cast<TSelfOrganizingNetwork&>();
            const TArray x = RealArray(givenX, "X");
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
  py::class_<TGridMapNetwork, TCustomNeuroNetwork>(m, "GridMap", py::dynamic_attr())
      .def(py::init(&MakeGridMap), py::arg("inputs"), py::arg("rows"), py::arg("columns"), py::kw_only(),
           py::arg("topology") = "hex", py::arg("toroidal") = false, py::arg("neighbourhood") = "gaussian",
           py::arg("mode") = "batch", py::arg("shuffle") = false, py::arg("grid_distance") = "steps",
           py::arg("draw_with_replacement") = false, py::arg("half_radius_below_one") = false,
           py::arg("rate") = py::make_tuple("linear", 0.05, 0.01), py::arg("radius") = py::make_tuple("linear", 3.0, 0.0),
           py::arg("epochs") = 100, py::arg("seed") = py::none(), py::arg("threads") = 1)
      .def(
          "initialise",
          [](const py::object& self, const py::object& givenX, const std::string& how,
             const std::optional<std::uint64_t>& seed) {
            CheckCanChange(self);
            auto& map = self.cast<TGridMapNetwork&>();
            const TArray x = RealArray(givenX, "X");
            const auto patterns = GridMapPatterns(map, x);
            const auto choice = ChoiceOf<TMapInitialisation>(how, InitialisationWords, "how");
            BuildSeeded(seed, [&](TRandomSource random) {
              map.Initialise(*patterns, choice, random);
              return 0;
            });
          },
          py::arg("X"), py::arg("how") = "random", py::kw_only(), py::arg("seed") = py::none())
      .def(
          "train",
          [](const py::object& self, const py::object& givenX, const py::object& callback, std::int64_t maxEpochs,
             const std::optional<std::uint64_t>& seed) {
            auto& map = self.cast<TGridMapNetwork&>();
            const TArray x = RealArray(givenX, "X");
            CheckCallback(callback);
            auto patterns = GridMapPatterns(map, x);
            // The shuffled orders from a generator of the call's own when a
            // seed is given, else from the process generator.
            std::optional<TRandomGenerator> own;
            if (seed) own.emplace(*seed);
            const TRandomSource random = own ? TRandomSource(*own) : TRandomSource();
            return TrainCallWithCallback(self, maxEpochs, callback, [&](const TEpochObserver& observer) {
              return map.TrainBounded(patterns.get(), maxEpochs, observer, random);
            });
          },
          py::arg("X"), py::arg("callback") = py::none(), py::arg("max_epochs") = 0, py::kw_only(),
          py::arg("seed") = py::none())
      .def(NetworkPickling<TGridMapNetwork>())
      .def_property_readonly("rows", &TGridMapNetwork::Rows)
      .def_property_readonly("columns", &TGridMapNetwork::Columns)
      .def_property_readonly("topology", [](const TGridMapNetwork& n) {
        return TopologyWords[static_cast<std::size_t>(n.Settings().Topology) % 2];
      })
      .def_property_readonly("toroidal", [](const TGridMapNetwork& n) { return n.Settings().Toroidal; })
      .def_property_readonly("neighbourhood", [](const TGridMapNetwork& n) {
        return NeighbourhoodWords[static_cast<std::size_t>(n.Settings().Neighbourhood) % 4];
      })
      .def_property_readonly("mode", [](const TGridMapNetwork& n) {
        return ModeWords[static_cast<std::size_t>(n.Settings().Mode) % 2];
      })
      .def_property_readonly("shuffle", [](const TGridMapNetwork& n) { return n.Settings().Shuffle; })
      .def_property_readonly("grid_distance", [](const TGridMapNetwork& n) {
        return GridDistanceWords[static_cast<std::size_t>(n.Settings().GridDistance) % 2];
      })
      .def_property_readonly("draw_with_replacement",
                             [](const TGridMapNetwork& n) { return n.Settings().DrawWithReplacement; })
      .def_property_readonly("half_radius_below_one",
                             [](const TGridMapNetwork& n) { return n.Settings().HalfRadiusBelowOne; })
      .def_property_readonly("rate", [](const TGridMapNetwork& n) { return ScheduleTuple(n.Settings().Rate); })
      .def_property_readonly("radius", [](const TGridMapNetwork& n) { return ScheduleTuple(n.Settings().Radius); })
      .def_property_readonly("epochs", [](const TGridMapNetwork& n) { return n.Settings().EpochCount; })
      .def_property(
          "threads", [](const TGridMapNetwork& n) { return n.ThreadCount; },
          [](const py::object& self, std::int32_t threads) {
            CheckCanChange(self);
            if (threads < 1) throw py::value_error("threads must be at least 1");
            self.cast<TGridMapNetwork&>().ThreadCount = threads;
          })
      .def_property_readonly("node_centres",
                             [](const TGridMapNetwork& n) {
                               py::array_t<double> result({static_cast<py::ssize_t>(n.NodeTotal()), py::ssize_t{2}});
                               double* out = result.mutable_data();
                               for (std::int32_t node = 0; node < n.NodeTotal(); ++node) {
                                 const auto [x, y] = n.NodeCentre(node);
                                 out[2 * node] = x;
                                 out[2 * node + 1] = y;
                               }
                               return result;
                             })
      .def("winners", &GridMapWinners, py::arg("X"))
      .def("distances", &GridMapDistances, py::arg("X"))
      .def_property_readonly("weights", &GridMapWeights)
      .def(
          "quantization_error",
          [](const py::object& self, const py::object& givenX) {
            const TArray x = RealArray(givenX, "X");
            const auto patterns = GridMapPatterns(self.cast<const TGridMapNetwork&>(), x);
            return ReadGridMap(self, [&](const TGridMapNetwork& map) { return map.QuantizationError(*patterns); });
          },
          py::arg("X"))
      .def(
          "topographic_error",
          [](const py::object& self, const py::object& givenX) {
            const TArray x = RealArray(givenX, "X");
            const auto patterns = GridMapPatterns(self.cast<const TGridMapNetwork&>(), x);
            return ReadGridMap(self, [&](const TGridMapNetwork& map) { return map.TopographicError(*patterns); });
          },
          py::arg("X"))
      .def(
          "hits",
          [](const py::object& self, const py::object& givenX) {
            const TArray x = RealArray(givenX, "X");
            const auto& map = self.cast<const TGridMapNetwork&>();
            const auto patterns = GridMapPatterns(map, x);
            return GridArray(map, ReadGridMap(self, [&](const TGridMapNetwork& m) { return m.HitCounts(*patterns); }));
          },
          py::arg("X"))
      .def("u_matrix",
           [](const py::object& self) {
             const auto& map = self.cast<const TGridMapNetwork&>();
             return GridArray(map, ReadGridMap(self, [](const TGridMapNetwork& m) { return m.UMatrix(); }));
           })
      .def("component_planes", [](const py::object& self) {
        CheckCanRead(self);
        const auto& map = self.cast<const TGridMapNetwork&>();
        py::array_t<double> result({static_cast<py::ssize_t>(map.InputCount()), static_cast<py::ssize_t>(map.Rows()),
                                    static_cast<py::ssize_t>(map.Columns())});
        double* out = result.mutable_data();
        for (std::int32_t i = 0; i < map.InputCount(); ++i) {
          const std::vector<double> plane = map.ComponentPlane(i);
          out = std::copy(plane.begin(), plane.end(), out);
        }
        return result;
      });
  py::class_<TBidirectionalAssociativeMemoryNetwork, TCustomNeuroNetwork>(m, "BAM", py::dynamic_attr())
      .def(py::init([](std::int32_t n, std::int32_t m) {
             CheckBamSize(n, m);
             return std::make_unique<TBidirectionalAssociativeMemoryNetwork>(n, m);
           }), py::arg("n"), py::arg("m"))
      .def("learn", &BamLearn, py::arg("x"), py::arg("y"))
      .def("train", &BamTrainPatterns, py::arg("patterns"))
      .def("train", &BamTrain, py::arg("X"), py::arg("Y"))
      .def("recall", &BamRecall, py::arg("x"))
      .def(NetworkPickling<TBidirectionalAssociativeMemoryNetwork>());
  py::class_<TBidirectionalAssociativeMemorySystem, TBidirectionalAssociativeMemoryNetwork>(m, "BAMSystem", py::dynamic_attr())
      .def(py::init([](std::int32_t n, std::int32_t m) {
             CheckBamSize(n, m);
             return std::make_unique<TBidirectionalAssociativeMemorySystem>(n, m);
           }), py::arg("n"), py::arg("m"))
      .def(NetworkPickling<TBidirectionalAssociativeMemorySystem>());

  py::class_<TBackpropagationNetwork, TCustomNeuroNetwork>(m, "Backprop", py::dynamic_attr())
      .def(py::init(&MakeBackprop), py::arg("layers"), py::arg("learning_rate") = 0.1,
           py::arg("momentum") = 0.6, py::arg("init") = "scaled", py::kw_only(), py::arg("seed") = py::none())
      .def_property_readonly("layers", [](const TBackpropagationNetwork& n) { return n.Layers; })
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
      .def(
          "train",
          [](const py::object& self, const py::object& givenX, const py::object& givenY, std::int64_t maxEpochs,
             const py::object& callback) {
            auto& n = self.cast<TBackpropagationNetwork&>();
            const TArray x = RealArray(givenX, "X");
            const TArray y = RealArray(givenY, "Y");
            CheckTrainingArrays(x, y, n.InputCount(), n.OutputCount());
            CheckCallback(callback);
            auto patterns = PatternsFromArrays(x, y);
            return TrainWithCallback(self, n, *patterns, maxEpochs, callback);
          },
          py::arg("X"), py::arg("Y"), py::arg("max_epochs") = 1000, py::arg("callback") = py::none())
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
          [](const py::object& givenX, const py::object& givenY) {
            const TArray x = RealArray(givenX, "X");
            const TArray y = RealArray(givenY, "Y");
            CheckMatrix(x, "X", -1);
            CheckMatrix(y, "Y", -1);
            if (x.shape(0) != y.shape(0))
              throw py::value_error("X has " + std::to_string(x.shape(0)) + " rows but Y has " +
                                    std::to_string(y.shape(0)));
            return PatternsFromArrays(x, y);
          },
          py::arg("X"), py::arg("Y"))
      .def_static("load", [](const py::object& path) { return LoadPatternFile(PathText(path)); },
                  py::arg("path"))
      .def("save", [](const TNeuroPatterns& p, const py::object& path) { p.SaveToFile(PathText(path)); },
           py::arg("path"))
      .def("__len__", [](const TNeuroPatterns& p) { return p.Count(); })
      .def_property_readonly("inputs", [](const TNeuroPatterns& p) { return PatternValues(p, true); })
      .def_property_readonly("outputs", [](const TNeuroPatterns& p) { return PatternValues(p, false); });

  m.def("info", &FileInfo, py::arg("path"),
        "What the file holds, as a dict: the facts `lumivex info --json` prints. Raises lumivex.Error.");
  m.def("load", [](const py::object& path) { return CreateAnyNetworkFromFile(PathText(path)); }, py::arg("path"),
        "The network in any network file, as its own class. Raises lumivex.Error.");

  // Last, once every method is bound: each refuses an object never built.
  const py::tuple classes = py::make_tuple(m.attr("TrainingResult"), m.attr("Network"), m.attr("PatternSet"));
  for (const char* name : {"TrainingResult", "Network", "Adaline", "SelfOrganizingMap", "BAM", "BAMSystem",
                           "Backprop", "PatternSet"})
    GuardClass(m.attr(name), classes);
}
