// NeuroProcessState: what building objects moves in the process (the
// generator and the three identifier counters), taken and put back. Only the
// loader of any network file uses it, so that a class's failed try at the
// bytes leaves everything where it was. Not part of the public interface.
#pragma once

#include <atomic>
#include <cstdint>

#include "NeuroCustom.h"
#include "PlatformRandomState.h"

namespace lumivex::detail {

// The generator's state and each counter's last identifier handed out.
struct TProcessState {
  TRandomState Random;
  std::int32_t Node;
  std::int32_t Link;
  std::int32_t Pattern;
};

inline TProcessState SaveProcessState() {
  return {SaveRandomState(), NodeCounter.load(std::memory_order_relaxed),
          LinkCounter.load(std::memory_order_relaxed), PatternCounter.load(std::memory_order_relaxed)};
}

// The generator goes back in one piece under its lock, each counter in one
// atomic store. What other threads drew meanwhile is rewound as well: a
// caller that reads files while other threads build objects or draw numbers
// gets those identifiers and numbers again.
inline void RestoreProcessState(const TProcessState& state) {
  RestoreRandomState(state.Random);
  NodeCounter.store(state.Node, std::memory_order_relaxed);
  LinkCounter.store(state.Link, std::memory_order_relaxed);
  PatternCounter.store(state.Pattern, std::memory_order_relaxed);
}

// Takes the state when made and puts it back when it ends, unless kept:
// a try that fails, however it fails, leaves no trace.
class TProcessStateRewind {
 public:
  TProcessStateRewind() : Saved(SaveProcessState()) {}
  TProcessStateRewind(const TProcessStateRewind&) = delete;
  TProcessStateRewind& operator=(const TProcessStateRewind&) = delete;
  ~TProcessStateRewind() {
    if (!Kept) RestoreProcessState(Saved);
  }

  // The try succeeded: what it drew stays drawn.
  void Keep() { Kept = true; }

 private:
  TProcessState Saved;
  bool Kept = false;
};

}  // namespace lumivex::detail
