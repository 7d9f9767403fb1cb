// PlatformRandomState: the process generator's whole state, taken and put
// back in one piece. For the loader of any network file, whose failed tries
// must leave the sequence where it was. Not part of the public interface.
#pragma once

#include "PlatformRandom.h"

namespace lumivex::detail {

// Everything the process generator's next draws depend on: a copy of it.
using TRandomState = TRandomGenerator;

// Both hold the generator's lock, as a draw does: a draw on another thread
// happens wholly before or wholly after, never half on either state.
TRandomState SaveRandomState();
void RestoreRandomState(const TRandomState& state);

}  // namespace lumivex::detail
