// NeuroFlatOperation: the one way into a fast path, for every network kind.
// Each kind has one copy type with Capture (false: the operation takes the
// object path) and Commit (what the copy changed goes into the node and
// link objects); an operation opens one TFlatOperation, which captures on
// entry and commits on exit, also when an exception passes. Not part of the
// public interface.
#pragma once

#include <utility>

namespace lumivex {

template <class TCopy>
class TFlatOperation {
 public:
  // Captures with the copy's own arguments.
  template <class... TArgs>
  explicit TFlatOperation(TCopy& copy, TArgs&&... args) : Copy(copy) {
    Captured = Copy.Capture(std::forward<TArgs>(args)...);
  }
  ~TFlatOperation() {
    if (Captured) Copy.Commit();
  }
  TFlatOperation(const TFlatOperation&) = delete;
  TFlatOperation& operator=(const TFlatOperation&) = delete;

  // Whether the operation runs on the copy.
  explicit operator bool() const { return Captured; }
  TCopy* operator->() const { return &Copy; }

  // Within a longer operation that lets someone else see and change the
  // objects (an observer called between two epochs): Commit before, so
  // that nothing of the copy is written after it, Recapture after, which
  // says whether the operation still runs on the copy.
  void Commit() {
    if (Captured) Copy.Commit();
    Captured = false;
  }
  template <class... TArgs>
  bool Recapture(TArgs&&... args) {
    Captured = Copy.Capture(std::forward<TArgs>(args)...);
    return Captured;
  }

 private:
  TCopy& Copy;
  bool Captured = false;
};

}  // namespace lumivex
