// NeuroBPLogistic: the logistic transfer of the backpropagation nodes, in
// one place. The node's Transfer and every training kernel call this
// function, so the fast path's values are the node's bit for bit. Not part
// of the public interface.
#pragma once

#include <cmath>

namespace lumivex {

// 1 / (e^-x + 1): lies in [0, 1], 0.5 at 0, exactly 0.0 for large negative
// x, no error. Forced inline so that each kernel compiles it with its own
// instruction set (the exponential itself is always the library call).
[[gnu::always_inline]] inline double Logistic(double x) { return 1.0 / (std::exp(-x) + 1.0); }

}  // namespace lumivex
