/// \file
/// NeuroCustom: the object model every network shares. Identified objects,
/// links, link lists, nodes, the network base (which is itself a node), the
/// three ready-made node kinds, the binary network record, the text dump and
/// the start-up sequence.
///
/// Subclasses override the virtual operations in the order each class lists
/// them. The library's algorithms always go through these virtual operations,
/// so a subclass that overrides one (a node's Transfer or GetValue, a link's
/// GetWeight) changes what the algorithms see.
///
/// The fields are public and always current: when any library call returns,
/// every node and link field holds its current value, and a field written by
/// name before a call is what that call uses. A fast path that works on a
/// copy of the state reads the objects in when its call starts and writes
/// them back before it returns; the one copy that outlives a call is a
/// backpropagation trainer's, kept explicitly until it commits
/// (NeuroBPTrainer.h), registered with the network base
/// (TCustomNeuroNetwork::TLiveCopy), which commits it first in every
/// operation. Nothing is shared between networks but the three
/// identifier counters and the random generator, both safe on several
/// threads: two networks may be used on two threads at once, one network by
/// one thread at a time.
///
/// \par Which operations a subclass overrides, and when the library calls them
/// - A link: GetWeight and SetWeight (every read and write of a weight by the
///   algorithms goes through them), AdjustWeight (the learning rules' only
///   way to move a weight), the four Weighted products.
/// - A node: GetValue, SetValue, GetError, SetError, Compute, Learn, and for
///   a feed-forward node Transfer. Training calls a node's Compute (which
///   reads its in-links' WeightedSourceValue, then calls Transfer and
///   SetValue), then later its SetError and Learn; each kind's page states
///   the exact order.
/// - A network: BuildTopology, which the concrete class's constructor calls
///   once its shape fields are set (a base constructor cannot: C++ does not
///   dispatch virtual calls there) and LoadFromStream calls after reading
///   the counts; then NetworkKind, InputCount, OutputCount, InputNode,
///   OutputNode, GatherInputs (the network's Compute calls it first, to take
///   inputs from its own in-links), Train.
/// - Every object: ClassName, SaveToStream and LoadFromStream, each running
///   its parent's, so that a record holds its parent's (where, each class's
///   Record comment says). A network's
///   LoadFromStream reads the kind byte and the counts, calls
///   CheckTopologyCounts, then BuildTopology, then LoadFromStream of every
///   node and every link in array order; SaveToStream writes them in the
///   same order. Describe of a network calls Describe of every node.
/// - EpochDone: a network's passes it to every node, every link and
///   itself. Of the library's training loops only the self-organizing map's
///   calls it, once after each epoch, and the map's own EpochDone does not
///   pass it on. DoNotify (and so OnNotify) is never called by the library:
///   a subclass or a program calls it when it has news for its observer;
///   OnEpoch is what training calls.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "NeuroCommon.h"
#include "PlatformErrors.h"
#include "PlatformStreams.h"

namespace lumivex {

class TCustomNeuroLink;
class TCustomNeuroNode;
class TNeuroPatterns;

/// The library's one error class.
class ENeuroException : public Exception {
 public:
  using Exception::Exception;
};

/// The message of the ENeuroException every loader raises for a record
/// that does not hold what its class writes.
inline constexpr const char* InvalidFormatMessage = "Cannot load data. Invalid format.";
/// The message of InputNode for an index out of range.
inline constexpr const char* InputNodeOutOfBoundsMessage = "InputNode index out of bounds.";
/// The message of OutputNode for an index out of range.
inline constexpr const char* OutputNodeOutOfBoundsMessage = "OutputNode index out of bounds.";

// The three process-wide identifier counters. Each advances and returns the
// new value, so the first identifier of a family is 1. Never reset. Safe on
// several threads: each draw is one atomic step, so no two objects share an
// identifier (relaxed order: only the counter itself must be consistent).
namespace detail {
extern std::atomic<std::int32_t> NodeCounter;
extern std::atomic<std::int32_t> LinkCounter;
extern std::atomic<std::int32_t> PatternCounter;
}  // namespace detail
/// The next node (and network) identifier: 1, 2, ... for the process.
/// Drawn by every node constructor; safe on several threads.
inline std::int32_t NextNodeID() {
  return detail::NodeCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}
/// The next link identifier, from a counter of its own.
inline std::int32_t NextLinkID() {
  return detail::LinkCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}
/// The next pattern identifier, from a counter of its own.
inline std::int32_t NextPatternID() {
  return detail::PatternCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

/// Root of links, nodes, networks and patterns.
///
/// C++ does not dispatch virtual calls made by a base constructor, so the
/// identifier is drawn by the family's constructor and handed down here.
class TCustomNeuroObject {
 public:
  TCustomNeuroObject(const TCustomNeuroObject&) = delete;
  TCustomNeuroObject& operator=(const TCustomNeuroObject&) = delete;
  virtual ~TCustomNeuroObject() = default;

  /// The most derived class's name, as the text dump prints it.
  virtual const char* ClassName() const = 0;

  /// Advances the family's counter and returns the new value.
  virtual std::int32_t NextID() = 0;
  /// Called when a training epoch ends; does nothing here.
  virtual void EpochDone(std::int32_t n);
  /// The object's record: here only ID. Every subclass's record holds its
  /// parent's (its Record comment says where) and is read back in the same
  /// order; reading raises EReadError "Stream read error" when the stream
  /// ends early.
  ///@{
  virtual void SaveToStream(TStream& stream);
  virtual void LoadFromStream(TStream& stream);
  ///@}
  /// Create (replace) or open the named file and run the stream operation.
  /// Saving raises EFCreateError "Cannot create file NAME" or EWriteError
  /// and leaves an existing file as it was (see TFileStream); loading
  /// raises EFOpenError "Cannot open file NAME" and whatever LoadFromStream
  /// raises.
  ///@{
  virtual void SaveToFile(const std::string& name);
  virtual void LoadFromFile(const std::string& name);
  ///@}

  /// Identifier drawn from the family's counter at construction; loading
  /// replaces it with the stored one.
  std::int32_t ID;

  /// `delete object` works the same for every object, wherever it lives:
  /// one made by new is destroyed and its memory freed (align: the most
  /// derived class's alignment, as new took it); one made in a
  /// TNeuroObjectSlab is destroyed in place and its slab released (the slab
  /// goes with the last of its objects). So a std::unique_ptr, or the
  /// network's arrays, own both kinds alike.
  static void operator delete(TCustomNeuroObject* object, std::destroying_delete_t,
                              std::align_val_t align);
  /// The global allocation, named here so that new pairs with the delete
  /// above; the plain deletes free the memory of a constructor that threw.
  ///@{
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::align_val_t align);
  static void operator delete(void* memory);
  static void operator delete(void* memory, std::align_val_t align);
  ///@}

 protected:
  /// Takes the identifier the family's constructor drew.
  explicit TCustomNeuroObject(std::int32_t id) : ID(id) {}

 private:
  friend class TNeuroObjectSlab;
  /// 0 for an object made by new (or on the stack, or as a member); for one
  /// made in a slab, the base-2 logarithm of the slab's alignment, which
  /// finds the slab's header from the object's address. It sits in the
  /// padding after ID, so no object grows.
  std::uint8_t Storage = 0;
};

/// Storage for objects built together (a network's links, its nodes), laid
/// out one after the other in one allocation in the order they are made, so
/// that a walk over them in that order reads memory in order.
///
/// Make returns each object as a std::unique_ptr that owns it as if it were
/// made by new: whoever holds it frees it with delete, in any order, at any
/// time; the allocation goes when the slab and the last of its objects are
/// gone, so nothing ties the objects' lifetime to the slab's or to a
/// network's. An object that does not fit in the room asked for (or when no
/// storage could be had) is made by new instead: the slab only ever changes
/// where an object lives, never what it is.
class TNeuroObjectSlab {
 public:
  /// Room for `bytes` of objects (the sum of Room for each class); none
  /// when bytes is 0, and none, silently, when the allocation fails.
  explicit TNeuroObjectSlab(std::size_t bytes);
  /// Releases the slab's own hold; the objects made stay valid.
  ~TNeuroObjectSlab();
  TNeuroObjectSlab(const TNeuroObjectSlab&) = delete;
  TNeuroObjectSlab& operator=(const TNeuroObjectSlab&) = delete;

  /// The room `count` objects of class T take (0 for count <= 0).
  template <typename T>
  static constexpr std::size_t Room(std::int64_t count) {
    return count > 0 ? static_cast<std::size_t>(count) * sizeof(T) : 0;
  }

  /// Constructs T(args...) in the next free place (by new when none is
  /// left); the constructor runs exactly as under std::make_unique, so its
  /// identifier and random draws come in the same order.
  template <typename T, typename... Args>
  std::unique_ptr<T> Make(Args&&... args) {
    static_assert(std::is_base_of_v<TCustomNeuroObject, T>);
    const std::uintptr_t at = (Next + alignof(T) - 1) & ~(std::uintptr_t{alignof(T)} - 1);
    if (Shift == 0 || at > End || End - at < sizeof(T)) {
      return std::make_unique<T>(std::forward<Args>(args)...);
    }
    T* object = ::new (reinterpret_cast<void*>(at)) T(std::forward<Args>(args)...);
    Next = at + sizeof(T);
    ++Made;
    static_cast<TCustomNeuroObject*>(object)->Storage = Shift;
    return std::unique_ptr<T>(object);
  }

 private:
  friend class TCustomNeuroObject;  // its delete releases objects made here
  /// Destroys an object made in a slab and drops its hold on the slab.
  static void Release(TCustomNeuroObject* object);

  /// The allocation, 0 when there is none; objects go from Next to End.
  std::uintptr_t Base = 0;
  std::uintptr_t Next = 0;
  std::uintptr_t End = 0;
  /// Objects made here so far.
  std::int64_t Made = 0;
  /// The allocation's alignment is 2^Shift; 0 when there is none.
  std::uint8_t Shift = 0;
};

/// A weighted, directed connection from Source to Dest. Neither node is owned.
class TCustomNeuroLink : public TCustomNeuroObject {
 public:
  /// A link with the next link identifier, no ends and weight 0.
  // Defined here so that networks building thousands of links inline it.
  TCustomNeuroLink() : TCustomNeuroObject(NextLinkID()) {}
  const char* ClassName() const override { return "TCustomNeuroLink"; }

  std::int32_t NextID() override;
  /// Record: ID, Weight, ID of Source, ID of Dest (the two are ignored on load).
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}

  // The trivial accessors are defined here, still virtual, so that a caller
  // that knows the class (or devirtualises the call) can inline them.
  /// The weight as the algorithms read it: every read goes through here.
  virtual double GetWeight() { return Weight; }
  /// Every write of the weight by the algorithms goes through here.
  virtual void SetWeight(double w) { Weight = w; }
  /// The learning rules' one way to move the weight: SetWeight(GetWeight()
  /// + delta) here; a backpropagation link adds its momentum term.
  virtual void AdjustWeight(double delta) { SetWeight(GetWeight() + delta); }
  /// GetWeight() x the Source's (or Dest's) GetValue() or GetError(), the
  /// node's getter called first. What a node's Compute sums over its
  /// in-links, and a hidden node's error term over its out-links.
  ///@{
  virtual double WeightedSourceValue();
  virtual double WeightedDestValue();
  virtual double WeightedSourceError();
  virtual double WeightedDestError();
  ///@}

  /// The node the link starts at; not owned. Null until Connect.
  TCustomNeuroNode* Source = nullptr;
  /// The node the link ends at; not owned. Null until Connect.
  TCustomNeuroNode* Dest = nullptr;
  /// The weight; read and written by name it bypasses GetWeight and SetWeight.
  double Weight = 0.0;
};

/// Walks a TCustomNeuroLinkList in order, yielding each link (a random-access
/// iterator whose reference is the link pointer itself). Valid until the
/// list's next Add.
class TCustomNeuroLinkIterator {
 public:
  /// What the standard library reads of an iterator.
  ///@{
  using iterator_concept = std::random_access_iterator_tag;
  // As a pre-C++20 iterator only an input iterator: it yields values.
  using iterator_category = std::input_iterator_tag;
  using value_type = TCustomNeuroLink*;
  using difference_type = std::ptrdiff_t;
  using reference = TCustomNeuroLink*;
  using pointer = void;
  ///@}

  /// Stands nowhere, like an uninitialised pointer (so that an array of
  /// them costs nothing until assigned); value-initialised ones are equal.
  TCustomNeuroLinkIterator() = default;
  /// The link at the current place, and n places on.
  ///@{
  TCustomNeuroLink* operator*() const {
    return Indirect ? *reinterpret_cast<TCustomNeuroLink* const*>(At)
                    : reinterpret_cast<TCustomNeuroLink*>(At);
  }
  TCustomNeuroLink* operator[](difference_type n) const { return *(*this + n); }
  ///@}
  /// Steps, places apart and order, as a random-access iterator has them.
  ///@{
  TCustomNeuroLinkIterator& operator++() {
    At += static_cast<std::uintptr_t>(Step);
    return *this;
  }
  TCustomNeuroLinkIterator operator++(int) {
    TCustomNeuroLinkIterator was = *this;
    ++*this;
    return was;
  }
  TCustomNeuroLinkIterator& operator--() {
    At -= static_cast<std::uintptr_t>(Step);
    return *this;
  }
  TCustomNeuroLinkIterator operator--(int) {
    TCustomNeuroLinkIterator was = *this;
    --*this;
    return was;
  }
  TCustomNeuroLinkIterator& operator+=(difference_type n) {
    At += static_cast<std::uintptr_t>(n) * static_cast<std::uintptr_t>(Step);
    return *this;
  }
  TCustomNeuroLinkIterator& operator-=(difference_type n) { return *this += -n; }
  friend TCustomNeuroLinkIterator operator+(TCustomNeuroLinkIterator it, difference_type n) {
    return it += n;
  }
  friend TCustomNeuroLinkIterator operator+(difference_type n, TCustomNeuroLinkIterator it) {
    return it += n;
  }
  friend TCustomNeuroLinkIterator operator-(TCustomNeuroLinkIterator it, difference_type n) {
    return it -= n;
  }
  friend difference_type operator-(const TCustomNeuroLinkIterator& a,
                                   const TCustomNeuroLinkIterator& b) {
    return a.At == b.At ? 0 : static_cast<difference_type>(a.At - b.At) / a.Step;
  }
  friend bool operator==(const TCustomNeuroLinkIterator& a, const TCustomNeuroLinkIterator& b) {
    return a.At == b.At;
  }
  friend auto operator<=>(const TCustomNeuroLinkIterator& a, const TCustomNeuroLinkIterator& b) {
    return a - b <=> 0;
  }
  ///@}

 private:
  friend class TCustomNeuroLinkList;
  TCustomNeuroLinkIterator(std::uintptr_t at, std::ptrdiff_t step, bool indirect)
      : At(at), Step(step), Indirect(indirect) {}
  /// The place of the current entry: a link, or a reference to one.
  std::uintptr_t At;
  /// Bytes from one entry's place to the next's; never 0 but when
  /// value-initialised.
  std::ptrdiff_t Step;
  /// Whether At holds a reference to the link rather than the link.
  bool Indirect;
};

/// Ordered list of link references; it never frees the links it holds.
///
/// While the links added lie at one fixed distance from each other in
/// memory (a node's in-links, or its out-links, as a network's
/// BuildTopology lays them out in a TNeuroObjectSlab), the list keeps only
/// the first link, that distance and the count; at the first link out of
/// step it falls back to an array of references. Either way it holds the
/// same links in the same order.
class TCustomNeuroLinkList {
 public:
  /// Walks the list in order (TCustomNeuroLinkIterator).
  using const_iterator = TCustomNeuroLinkIterator;

  TCustomNeuroLinkList() = default;
  /// Copies hold the same links in the same order; a moved-from list is
  /// empty.
  ///@{
  TCustomNeuroLinkList(const TCustomNeuroLinkList& other);
  TCustomNeuroLinkList& operator=(const TCustomNeuroLinkList& other);
  TCustomNeuroLinkList(TCustomNeuroLinkList&& other) noexcept;
  TCustomNeuroLinkList& operator=(TCustomNeuroLinkList&& other) noexcept;
  ~TCustomNeuroLinkList() = default;
  ///@}

  /// The number of links held.
  std::int32_t Count() const { return Size; }
  /// Appends a reference; the list does not take ownership. Raises
  /// std::bad_alloc (the list unchanged) only when the fallback array
  /// cannot grow.
  void Add(TCustomNeuroLink* link) {
    const auto at = reinterpret_cast<std::uintptr_t>(link);
    if (!Spilled) {
      if (Size == 0) {
        First = at;
        Size = 1;
        return;
      }
      // The second link sets the distance; the same link twice has none and
      // needs the array (a distance of 0 would make every place the same).
      if (Size == 1 && at != First) {
        Step = static_cast<std::ptrdiff_t>(at - First);
        Size = 2;
        return;
      }
      if (Size >= 2 &&
          at == First + static_cast<std::uintptr_t>(Size) * static_cast<std::uintptr_t>(Step)) {
        ++Size;
        return;
      }
    }
    AddListed(link);
  }
  /// Room for `count` links in all, so that adding them one by one does not
  /// move the fallback array again and again.
  void Reserve(std::int32_t count);
  /// Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  TCustomNeuroLink* Items(std::int32_t index) const;

  /// The links in order, for range-for loops.
  ///@{
  const_iterator begin() const { return {First, Step, Spilled != nullptr}; }
  const_iterator end() const { return begin() + Size; }
  ///@}

 private:
  /// Appends to the fallback array, moving the list onto it first.
  void AddListed(TCustomNeuroLink* link);

  /// The first link's address; once spilled, the array's.
  std::uintptr_t First = 0;
  /// Bytes from one entry's place to the next's, as the iterator steps:
  /// from one link to the next (1 while there are fewer than two), or the
  /// size of a reference once spilled. Never 0.
  std::ptrdiff_t Step = 1;
  std::int32_t Size = 0;
  /// What Reserve asked for, for the array should it be needed.
  std::int32_t Wanted = 0;
  /// Every link, once one was out of step; null until then.
  std::unique_ptr<std::vector<TCustomNeuroLink*>> Spilled;
};

/// A node: value, error term and the links that end and start at it.
class TCustomNeuroNode : public TCustomNeuroObject {
 public:
  /// A node with the next node identifier, value and error 0, no links.
  TCustomNeuroNode();
  const char* ClassName() const override { return "TCustomNeuroNode"; }

  std::int32_t NextID() override;
  /// Record: ID, Value, Error; loaded straight into the fields.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}

  // Defined here, still virtual, so that callers can inline them.
  /// The value as the algorithms read it (a link's WeightedSourceValue, a
  /// learning rule's source value): every read goes through here.
  virtual double GetValue() { return Value; }
  /// Every write of the value by the algorithms (Compute, a network's
  /// SetInputs) goes through here.
  virtual void SetValue(double v) { Value = v; }
  /// The error term as the algorithms read it. Some kinds keep another
  /// quantity in it for a while: a backpropagation output node holds its
  /// desired value there until it learns.
  virtual double GetError() { return Error; }
  /// Every write of the error term by the algorithms goes through here.
  virtual void SetError(double e) { Error = e; }
  /// Recomputes the value from the inputs; nothing here.
  virtual void Compute();
  /// Adjusts the weights of the node's links; nothing here.
  virtual void Learn();
  /// Writes the node's text dump at the stream's position.
  virtual void Describe(TStream& stream);

  /// Appends link to this node's out-links and dest's in-links and sets its
  /// ends. Nothing is checked.
  void Connect(TCustomNeuroNode* dest, TCustomNeuroLink* link) {
    OutLinks.Add(link);
    dest->InLinks.Add(link);
    link->Source = this;
    link->Dest = dest;
  }
  /// The Describe text as a string.
  std::string DescribeToString();

  /// The links that end here (Dest is this node), in the order they were
  /// connected. Not owned: the network owns every link.
  TCustomNeuroLinkList InLinks;
  /// The links that start here (Source is this node). Not owned.
  TCustomNeuroLinkList OutLinks;
  /// The node's output (activation); for a map node, its distance.
  double Value = 0.0;
  /// The node's error term (see GetError).
  double Error = 0.0;
};

// Each product takes the node's getter first, then the weight. Defined here
// (still virtual) so that callers can inline them.
inline double TCustomNeuroLink::WeightedSourceValue() {
  const double value = Source->GetValue();
  return GetWeight() * value;
}

inline double TCustomNeuroLink::WeightedDestValue() {
  const double value = Dest->GetValue();
  return GetWeight() * value;
}

inline double TCustomNeuroLink::WeightedSourceError() {
  const double error = Source->GetError();
  return GetWeight() * error;
}

inline double TCustomNeuroLink::WeightedDestError() {
  const double error = Dest->GetError();
  return GetWeight() * error;
}

/// A network's owned nodes.
using TArrayOfCustomNeuroNode = TNeuroObjectArray<TCustomNeuroNode>;
/// A network's owned links.
using TArrayOfCustomNeuroLink = TNeuroObjectArray<TCustomNeuroLink>;

/// What a training call reports after each epoch (each sweep, for the
/// Adaline) to a network's OnEpoch observer. A value a kind does not have
/// is NaN.
struct TEpochReport {
  /// From 1, counted within the call.
  std::int64_t Epoch = 0;
  /// The epoch's mean of |desired - output| over every pattern and output,
  /// each output as the pattern's forward pass left it (before learning);
  /// for a map, the mean Euclidean distance from each input to its winner.
  double MeanAbsError = 0.0;
  /// The share of the epoch's patterns answered well: every output within
  /// the tolerance (backpropagation), the right sign (Adaline), recognised
  /// (the OCR network). NaN for a map.
  double ShareCorrect = std::numeric_limits<double>::quiet_NaN();
  /// A map's learning rate during the epoch.
  double LearningRate = std::numeric_limits<double>::quiet_NaN();
  /// A map's neighbourhood radius during the epoch.
  double Radius = std::numeric_limits<double>::quiet_NaN();
};

/// Called after each epoch; returning true stops training after it.
using TEpochObserver = std::function<bool(const TEpochReport& report)>;

/// Why a bounded training call ended.
enum class TTrainingEnd {
  Converged,  ///< an epoch met the kind's stopping rule
  Limit,      ///< the bound on epochs was reached first
  Stopped,    ///< the observer asked to stop
};

/// What a bounded training call (TrainBounded, TrainEpochs) returns.
struct TTrainingResult {
  /// Why the call ended.
  TTrainingEnd End = TTrainingEnd::Converged;
  std::int64_t Epochs = 0;  ///< epochs (sweeps) run by the call
  /// Whether End is Converged; also what the result converts to as a bool.
  ///@{
  bool Converged() const { return End == TTrainingEnd::Converged; }
  explicit operator bool() const { return Converged(); }
  ///@}
  /// Equal when End and Epochs are.
  bool operator==(const TTrainingResult&) const = default;
};

class TNetworkLoad;

/// A network is a node that owns an array of nodes and an array of links.
/// Concrete networks override BuildTopology (called by their constructors and
/// by LoadFromStream), the kind and the counts, and Train. The network owns
/// every node in Nodes and every link in Links and frees them (links first)
/// when it goes or is rebuilt; it is not copyable.
///
/// Loading is all or nothing, for every network class and for pattern sets:
/// a load reads and checks the whole record into new objects and commits
/// only then. When it fails, with any error, the object is exactly as it was
/// before (the same dump, the same saved bytes); only the identifier counters
/// and the random generator may have moved on. The BAM system's loader shows
/// the plain form: read everything into locals, check, then commit.
/// A class whose load goes through BuildTopology, which builds into the
/// object itself, follows the rule with a TNetworkLoad (below): it hands the
/// load every field before changing it, and commits after its last read.
class TCustomNeuroNetwork : public TCustomNeuroNode {
 public:
  ~TCustomNeuroNetwork() override;
  const char* ClassName() const override { return "TCustomNeuroNetwork"; }

  /// Passes n on to EpochDone of every node, then every link, in array
  /// order, then to the node part of the network itself.
  void EpochDone(std::int32_t n) override;
  /// Network base record: kind byte, NodeCount, LinkCount, node records, link
  /// records. Loading checks the kind and the counts before it builds.
  /// A wrong kind or counts the class cannot build raise ENeuroException
  /// "Cannot load data. Invalid format."; counts the bytes left cannot
  /// hold raise EReadError "Stream read error" before anything is built.
  ///@{
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream) override;
  ///@}
  /// Writes the dump of every node in Nodes order, nothing of its own.
  void Describe(TStream& stream) override;

  /// Builds Nodes and Links (NodeCount and LinkCount of them) from the
  /// shape fields, replacing and freeing what they held. Called by the
  /// concrete class's constructor and by LoadFromStream; nothing here.
  virtual void BuildTopology();
  /// Takes the network's inputs from its own in-links, when it is a node
  /// of a larger graph; the network's Compute calls it first. Nothing here.
  virtual void GatherInputs();
  /// The kind byte that opens the network's record: 0 Adaline,
  /// 1 backpropagation, 2 map, 3 BAM network, 4 BAM system, 5 grid map.
  virtual std::uint8_t NetworkKind() const = 0;
  /// The number of input nodes.
  virtual std::int32_t InputCount() const = 0;
  /// The number of output nodes.
  virtual std::int32_t OutputCount() const = 0;
  /// Input node index (0..InputCount-1), owned by the network; raises
  /// ENeuroException "InputNode index out of bounds." outside the range.
  virtual TCustomNeuroNode* InputNode(std::int32_t index) = 0;
  /// Output node index (0..OutputCount-1), owned by the network; raises
  /// ENeuroException "OutputNode index out of bounds." outside the range
  /// (a map has none and returns null).
  virtual TCustomNeuroNode* OutputNode(std::int32_t index) = 0;
  /// Calls OnNotify when it is set. No library operation calls it.
  virtual void DoNotify();
  /// Trains the network on the set (not owned; null trains nothing);
  /// nothing here. Each kind states its stopping rule and what it raises.
  virtual void Train(TNeuroPatterns* patterns);

  /// Called by DoNotify with the network as sender.
  std::function<void(TCustomNeuroNetwork* sender)> OnNotify;
  /// Beside OnNotify: training calls it after every epoch when it is set,
  /// and nothing else changes when it is not.
  TEpochObserver OnEpoch;
  /// The nodes, owned; index order is the order of the record and the dump.
  TArrayOfCustomNeuroNode Nodes;
  /// The links, owned; index order is the order of the record.
  TArrayOfCustomNeuroLink Links;
  /// The number of nodes BuildTopology builds (and Nodes holds).
  std::int32_t NodeCount = 0;
  /// The number of links BuildTopology builds (and Links holds).
  std::int32_t LinkCount = 0;

  /// Puts observer in OnEpoch while it lives and the previous observer back
  /// however the call ends: how a training call given its observer as an
  /// argument (TrainBounded(patterns, bound, observer)) reports to it.
  class TObserverForCall {
   public:
    /// Sets network's OnEpoch to observer; the network must outlive this.
    TObserverForCall(TCustomNeuroNetwork& network, TEpochObserver observer)
        : Network(network), Saved(std::move(network.OnEpoch)) {
      Network.OnEpoch = std::move(observer);
    }
    /// Puts the previous observer back.
    ~TObserverForCall() { Network.OnEpoch = std::move(Saved); }
    TObserverForCall(const TObserverForCall&) = delete;
    TObserverForCall& operator=(const TObserverForCall&) = delete;

   private:
    TCustomNeuroNetwork& Network;
    TEpochObserver Saved;
  };

  /// A copy of the network's state that lives across library calls and may
  /// be ahead of the node and link objects (a backpropagation trainer,
  /// NeuroBPTrainer.h). It registers with its network while it lives, and
  /// the network commits every registered copy before each of its own
  /// operations (CommitLiveCopies), a new copy's registration included.
  /// A copy must not outlive its network: the network's destructor cuts it
  /// off (LiveNetwork() is then null), and a cut-off copy touches nothing.
  class TLiveCopy {
   public:
    TLiveCopy(const TLiveCopy&) = delete;
    TLiveCopy& operator=(const TLiveCopy&) = delete;
    /// Writes whatever the copy is ahead with into the objects and forgets
    /// it. Called by the network; never after the cut-off.
    virtual void Commit() = 0;

   protected:
    /// Commits the network's other copies, then registers this one.
    explicit TLiveCopy(TCustomNeuroNetwork& network);
    /// Unregisters, unless the network is gone.
    ~TLiveCopy();
    /// The network registered with; null once it is gone.
    TCustomNeuroNetwork* LiveNetwork() const { return Owner; }

   private:
    friend class TCustomNeuroNetwork;  // cuts the copy off as it goes
    TCustomNeuroNetwork* Owner;
  };

 protected:
  /// No nodes, no links; the concrete class builds them.
  TCustomNeuroNetwork();

  /// Runs BuildTopology with the links it makes drawing their starting
  /// weights from random: what a constructor that takes a generator calls
  /// in place of BuildTopology. However BuildTopology ends, its links draw
  /// from the process generator again afterwards.
  void BuildTopologyDrawingFrom(TRandomSource random);
  /// Where the links BuildTopology makes draw from: the constructor's
  /// generator while BuildTopologyDrawingFrom runs, else (a load, a rebuild)
  /// the process generator. A subclass's BuildTopology that makes links of
  /// its own passes this to their constructors.
  TRandomSource TopologyRandom() const { return BuildRandom; }

  /// The one hook before an operation reads or changes nodes and links:
  /// every registered copy writes what it is ahead with into them and is
  /// forgotten, so its next step reads them again. The base's own
  /// operations (SaveToStream, LoadFromStream through TNetworkLoad,
  /// Describe, EpochDone) call it; a subclass calls it first in every other
  /// operation of its own that touches the objects while a copy may live.
  void CommitLiveCopies();

  /// Refuses counts (read from a stream, with the class's leading fields
  /// already in place) that BuildTopology cannot turn into that many nodes
  /// and links: raises ENeuroException InvalidFormatMessage. The base only
  /// refuses negative counts.
  virtual void CheckTopologyCounts(std::int32_t nodeCount, std::int32_t linkCount);
  /// The smallest record of any node and of any link of this class, used to
  /// refuse counts the bytes left in a stream cannot hold.
  ///@{
  static constexpr std::int64_t MinNodeRecordSize = 20;
  static constexpr std::int64_t MinLinkRecordSize = 20;
  ///@}

 private:
  friend class TNetworkLoad;

  /// A value a load has set aside, put back when the load fails.
  struct TKept {
    virtual ~TKept() = default;
    virtual void Restore() = 0;
  };
  /// The loads under way on this network (a class's load runs its parent's)
  /// and what they have set aside, in the order they set it aside.
  std::int32_t LoadDepth = 0;
  std::vector<std::unique_ptr<TKept>> LoadKept;
  /// The copies alive on this network, in the order they registered.
  std::vector<TLiveCopy*> LiveCopies;
  /// TopologyRandom; set by BuildTopologyDrawingFrom for its call alone.
  TRandomSource BuildRandom;
};

/// One level of a network's all-or-nothing load. Every class's LoadFromStream
/// that changes fields of the network opens one before its first change:
///
/// \code
///   TNetworkLoad load(*this);
///   load.Keep(Rows);            // copies the value; back if the load fails
///   load.SetAside(Grid);        // moves the objects out, leaving it empty
///   ... read, check, change the fields, run the parent's LoadFromStream ...
///   load.Commit();
/// \endcode
///
/// Only the outermost level decides: when it commits, what was set aside is
/// dropped (old nodes and links freed, links first); when it ends without
/// committing (an error went through it), every kept value and set-aside
/// array goes back, the last first, freeing whatever the load had built.
class TNetworkLoad {
 public:
  /// Opens a level of network's load; the network must outlive it.
  explicit TNetworkLoad(TCustomNeuroNetwork& network);
  /// Closes the level; the outermost one commits or restores (above).
  ~TNetworkLoad();
  TNetworkLoad(const TNetworkLoad&) = delete;
  TNetworkLoad& operator=(const TNetworkLoad&) = delete;

  /// Copies field's value, to be put back if the load fails. The field
  /// must be a member of the network (it must outlive the load).
  template <typename T>
  void Keep(T& field) {
    Network.LoadKept.reserve(Network.LoadKept.size() + 1);
    Network.LoadKept.push_back(std::make_unique<TKeptValue<T>>(field, field));
  }
  /// Moves field's value out, leaving a default one; put back (and what the
  /// load built in its place freed) if the load fails, freed on commit.
  template <typename T>
  void SetAside(T& field) {
    // Room first, so that nothing can fail once the field has been moved.
    Network.LoadKept.reserve(Network.LoadKept.size() + 1);
    auto kept = std::make_unique<TKeptValue<T>>(field, std::move(field));
    field = T();
    Network.LoadKept.push_back(std::move(kept));
  }
  /// The load succeeded; call it after the last read.
  void Commit() { Committed = true; }

 private:
  template <typename T>
  struct TKeptValue : TCustomNeuroNetwork::TKept {
    template <typename U>
    TKeptValue(T& field, U&& saved) : Field(field), Saved(std::forward<U>(saved)) {}
    void Restore() override { Field = std::move(Saved); }
    T& Field;
    T Saved;
  };

  TCustomNeuroNetwork& Network;
  bool Outermost;
  bool Committed = false;
};

namespace detail {
// What a network's loader tells the stream it reads, when that stream wants
// to know (the any-file reader's): how far the record itself has shown which
// class it belongs to, for saying which class's record a damaged file holds.
// Not part of the public interface.
class TRecordWitness {
 public:
  virtual ~TRecordWitness() = default;
  // The record's kind byte has been read and is the class's own.
  virtual void KindByteRight() = 0;
  // The class refused a count the bytes left cannot hold, where the next
  // byte is its record's kind byte, if the record is the class's.
  virtual void CountRefusedBeforeKindByte(std::uint8_t kindByte) = 0;
};

// Each tells the stream's witness, when it has one; nothing otherwise.
///@{
inline void TellKindByteRight(TStream& stream) {
  if (auto* witness = dynamic_cast<TRecordWitness*>(&stream)) witness->KindByteRight();
}
inline void TellCountRefusedBeforeKindByte(TStream& stream, std::uint8_t kindByte) {
  if (auto* witness = dynamic_cast<TRecordWitness*>(&stream)) witness->CountRefusedBeforeKindByte(kindByte);
}
///@}
}  // namespace detail

/// Builds an empty network of class Net, then loads it from the stream or
/// file. When loading fails nothing is left behind and the error passes on.
/// The caller owns the network returned.
///@{
template <typename Net>
std::unique_ptr<Net> CreateNetworkFromStream(TStream& stream) {
  auto network = std::make_unique<Net>();
  network->LoadFromStream(stream);
  return network;
}

template <typename Net>
std::unique_ptr<Net> CreateNetworkFromFile(const std::string& name) {
  auto network = std::make_unique<Net>();
  network->LoadFromFile(name);
  return network;
}
///@}

/// A node whose value is Transfer(sum of the weighted source values).
class TFeedForwardNeuroNode : public TCustomNeuroNode {
 public:
  TFeedForwardNeuroNode() = default;
  const char* ClassName() const override { return "TFeedForwardNeuroNode"; }

  /// Sums the in-links' WeightedSourceValue in order, then
  /// SetValue(Transfer(sum)).
  void Compute() override;
  /// The activation function; the identity here. Override it for another
  /// transfer function: Compute, and so training, goes through it.
  virtual double Transfer(double x);
};

/// A node whose value is set from outside.
class TInputNeuroNode : public TCustomNeuroNode {
 public:
  TInputNeuroNode() = default;
  const char* ClassName() const override { return "TInputNeuroNode"; }
};

/// An input node whose value is fixed by construction or loading: SetValue
/// is ignored.
class TBiasNeuroNode : public TInputNeuroNode {
 public:
  TBiasNeuroNode() = default;
  /// A bias node that always gives value.
  explicit TBiasNeuroNode(double value) { Value = value; }
  const char* ClassName() const override { return "TBiasNeuroNode"; }

  /// Ignored: the value stays as built or loaded.
  void SetValue(double v) override;
};

/// Writes text to a stream it does not own.
class TPrintObject {
 public:
  /// The stream must outlive the writer.
  explicit TPrintObject(TStream& stream) : Stream(stream) {}
  virtual ~TPrintObject() = default;

  /// Writes text's bytes as they are; raises EWriteError when the stream
  /// refuses them.
  virtual void Print(std::string_view text);
  /// Carriage return + line feed.
  void NewLine();

 private:
  TStream& Stream;
};

/// One line of node's in-link weights, " %g  " each, then a line end: a map
/// node's dump.
void DescribeInLinkWeights(TCustomNeuroNode& node, TStream& stream);

/// Runs once at the start of every program, before its own code: reseeds the
/// generator from LUMIVEX_SEED when that holds an integer (it was seeded from
/// the clock already) and shows the start-up notice.
void StartUp();

}  // namespace lumivex
