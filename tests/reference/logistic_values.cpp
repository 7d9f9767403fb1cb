// logistic_values: writes lumivex::Logistic's results for many inputs, for
// the high-precision reference check (check_logistic.py). Every output line
// is "XBITS YBITS\n": the IEEE-754 bit patterns of the input and of its
// result, 16 lower-case hexadecimal digits each.
//
//   logistic_values                     reads one input bit pattern a line
//                                       (16 hexadecimal digits) from stdin;
//                                       blank lines are skipped
//   logistic_values SEED COUNT [FIRST]  makes inputs FIRST .. FIRST+COUNT-1
//                                       of the mix for SEED (FIRST is 0 when
//                                       left out), so that slices of one
//                                       long run can be made side by side
//
// The mix. w(n) = fmix(fmix(SEED) + (n + 1) * 0x9E3779B97F4A7C15) mod 2^64,
// where fmix is SplitMix64's output function (z ^= z >> 30;
// z *= 0xBF58476D1CE4E5B9; z ^= z >> 27; z *= 0x94D049BB133111EB;
// z ^= z >> 31). Input i uses a = w(2i), b = w(2i + 1), u = (a >> 11) * 2^-53
// (in [0, 1)) and its class i mod 8:
//   0, 1     the bit pattern a itself: every exponent, infinities and NaNs
//   2, 3, 4  -8 + 16u, in [-8, 8)
//   5        -40 + 80u, in [-40, 40)
//   6        -746 + 46u, in [-746, -700) (subnormal results and zeros)
//   7        near zero: sign from b's top bit, binary exponent
//            e = -1074 + (b mod 1054), so 2^e <= |x| < 2^(e+1) with
//            e in [-1074, -21], and the bits below the leading one from a
//            (subnormal x included, spread evenly over their exponents)
// All arithmetic is IEEE-754 double with round to nearest, so every machine
// makes the same inputs.
//
// With LUMIVEX_LOGISTIC_KERNEL naming a training kernel (avx512, avx2,
// sse2, scalar-fma, scalar), the results come from that kernel's lanes
// instead of the one-value function: each block of inputs is the weights of
// a layer fed by one input of 1.0, so each sum is the input itself. A kernel
// this processor lacks is replaced by the widest it has (said on stderr).
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <algorithm>
#include <memory>

#include "NeuroBPKernel.h"
#include "NeuroBPLogistic.h"

namespace lumivex {
namespace {

constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;

std::uint64_t Fmix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  return z;
}

std::uint64_t MixInput(std::uint64_t base, std::uint64_t i) {
  const std::uint64_t a = Fmix(base + (2 * i + 1) * kGamma);
  const std::uint64_t b = Fmix(base + (2 * i + 2) * kGamma);
  const double u = static_cast<double>(a >> 11) * 0x1p-53;
  switch (i % 8) {
    case 0:
    case 1:
      return a;
    case 2:
    case 3:
    case 4:
      return std::bit_cast<std::uint64_t>(-8.0 + 16.0 * u);
    case 5:
      return std::bit_cast<std::uint64_t>(-40.0 + 80.0 * u);
    case 6:
      return std::bit_cast<std::uint64_t>(-746.0 + 46.0 * u);
    default: {
      const std::uint64_t sign = b & 0x8000000000000000ull;
      const int e = -1074 + static_cast<int>(b % 1054);
      if (e >= -1022) {
        const auto biased = static_cast<std::uint64_t>(e + 1023);
        return sign | (biased << 52) | (a & 0x000FFFFFFFFFFFFFull);
      }
      // Subnormal: the leading one at bit e + 1074 of the 2^-1074 count.
      const int lead = e + 1074;
      const std::uint64_t below = (std::uint64_t{1} << lead) - 1;
      return sign | (std::uint64_t{1} << lead) | (a & below);
    }
  }
}

// The kernel named by LUMIVEX_LOGISTIC_KERNEL, or null for the one-value
// function.
const bpkernel::TKernel* ChosenKernel() {
  const char* name = std::getenv("LUMIVEX_LOGISTIC_KERNEL");
  if (name == nullptr || *name == '\0') return nullptr;
  const auto kernels = bpkernel::SupportedKernels();
  for (const bpkernel::TKernel* kernel : kernels) {
    if (std::string_view(kernel->Name) == name) return kernel;
  }
  std::fprintf(stderr, "logistic_values: no kernel %s here; using %s\n", name, kernels.front()->Name);
  return kernels.front();
}

// One layer of Block inputs' worth of nodes behind one input node of 1.0.
class TKernelLanes {
 public:
  static constexpr std::int32_t Size = 1024;

  explicit TKernelLanes(const bpkernel::TKernel& kernel)
      : Kernel(kernel), In(8 * 6, 0.0), Out(Size * 6, 0.0), Weight(Size * 8, 0.0) {
    In[0] = 1.0;
    double* arrays[2] = {In.data(), Out.data()};
    const std::int32_t widths[2] = {8, Size};
    for (int l = 0; l < 2; ++l) {
      double* a = arrays[l];
      const std::int32_t w = widths[l];
      Layers[l] = {l == 0 ? 1 : Size, a, a + w, a + 2 * w, a + 3 * w, a + 4 * w, a + 5 * w, a + 5 * w};
    }
    Weights = {Weight.data(), nullptr, Size};
    State.LayerCount = 2;
    State.Layers = Layers;
    State.Weights = &Weights;
  }

  // The results of xs[0 .. n - 1], n <= Size, into ys.
  void Evaluate(const double* xs, double* ys, std::int32_t n) {
    Layers[1].Size = n;
    std::copy(xs, xs + n, Weight.begin());
    Kernel.Forward(State);
    std::copy(Layers[1].Value, Layers[1].Value + n, ys);
  }

 private:
  const bpkernel::TKernel& Kernel;
  std::vector<double> In, Out, Weight;
  bpkernel::TLayer Layers[2];
  bpkernel::TWeights Weights;
  bpkernel::TState State;
};

// Output goes through one buffer written in large blocks; inputs wait in
// blocks when a kernel evaluates them.
class Writer {
 public:
  Writer() : kernel_(ChosenKernel()) {
    buffer_.reserve(kSize + 64);
    if (kernel_ != nullptr) lanes_ = std::make_unique<TKernelLanes>(*kernel_);
  }
  ~Writer() { Flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Line(std::uint64_t x) {
    if (lanes_ == nullptr) {
      Emit(x, std::bit_cast<std::uint64_t>(Logistic(std::bit_cast<double>(x))));
      return;
    }
    waiting_.push_back(std::bit_cast<double>(x));
    if (waiting_.size() == TKernelLanes::Size) EvaluateWaiting();
  }

  bool Flush() {
    EvaluateWaiting();
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
      failed_ = true;
    }
    buffer_.clear();
    return !failed_ && std::fflush(stdout) == 0;
  }

 private:
  void Emit(std::uint64_t x, std::uint64_t y) {
    char text[34];
    Hex(x, text);
    text[16] = ' ';
    Hex(y, text + 17);
    text[33] = '\n';
    buffer_.insert(buffer_.end(), text, text + sizeof text);
    if (buffer_.size() >= kSize) Flush();
  }

  void EvaluateWaiting() {
    if (waiting_.empty()) return;
    std::vector<double> results(waiting_.size());
    lanes_->Evaluate(waiting_.data(), results.data(), static_cast<std::int32_t>(waiting_.size()));
    const std::vector<double> xs = std::move(waiting_);
    waiting_.clear();
    for (std::size_t i = 0; i < xs.size(); ++i) {
      Emit(std::bit_cast<std::uint64_t>(xs[i]), std::bit_cast<std::uint64_t>(results[i]));
    }
  }

  static void Hex(std::uint64_t v, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i, v >>= 4) out[i] = kDigits[v & 15];
  }
  static constexpr std::size_t kSize = std::size_t{1} << 20;
  std::vector<char> buffer_;
  bool failed_ = false;
  const bpkernel::TKernel* kernel_;
  std::unique_ptr<TKernelLanes> lanes_;
  std::vector<double> waiting_;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line of input: exactly 16 hexadecimal digits, then an optional '\r'.
bool ParseLine(std::string_view line, std::uint64_t& x) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() != 16) return false;
  x = 0;
  for (char c : line) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    x = (x << 4) | static_cast<std::uint64_t>(d);
  }
  return true;
}

int FromStdin() {
  Writer out;
  std::vector<char> chunk(std::size_t{1} << 20);
  std::vector<char> pending;  // a line cut by the end of a chunk
  std::uint64_t lineNumber = 0;
  auto handle = [&](std::string_view line) {
    ++lineNumber;
    if (line.empty() || line == "\r") return true;
    std::uint64_t x = 0;
    if (!ParseLine(line, x)) {
      std::fprintf(stderr, "logistic_values: line %llu is not 16 hexadecimal digits\n",
                   static_cast<unsigned long long>(lineNumber));
      return false;
    }
    out.Line(x);
    return true;
  };
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), stdin);
    if (n == 0) break;
    std::string_view data(chunk.data(), n);
    for (std::size_t nl; (nl = data.find('\n')) != std::string_view::npos;) {
      bool ok;
      if (pending.empty()) {
        ok = handle(data.substr(0, nl));
      } else {
        pending.insert(pending.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(nl));
        ok = handle(std::string_view(pending.data(), pending.size()));
        pending.clear();
      }
      if (!ok) return 1;
      data.remove_prefix(nl + 1);
    }
    pending.insert(pending.end(), data.begin(), data.end());
  }
  if (std::ferror(stdin)) {
    std::fprintf(stderr, "logistic_values: reading the input failed\n");
    return 1;
  }
  if (!pending.empty() && !handle(std::string_view(pending.data(), pending.size()))) return 1;
  if (!out.Flush()) {
    std::fprintf(stderr, "logistic_values: writing the output failed\n");
    return 1;
  }
  return 0;
}

bool ParseCount(const char* text, std::uint64_t& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text, &end, 0);
  return errno == 0 && *end == '\0';
}

int Generated(std::uint64_t seed, std::uint64_t count, std::uint64_t first) {
  Writer out;
  const std::uint64_t base = Fmix(seed);
  for (std::uint64_t i = first; i != first + count; ++i) out.Line(MixInput(base, i));
  if (!out.Flush()) {
    std::fprintf(stderr, "logistic_values: writing the output failed\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace lumivex

int main(int argc, char** argv) {
  if (argc == 1) return lumivex::FromStdin();
  std::uint64_t seed = 0, count = 0, first = 0;
  if ((argc == 3 || argc == 4) && lumivex::ParseCount(argv[1], seed) &&
      lumivex::ParseCount(argv[2], count) && (argc == 3 || lumivex::ParseCount(argv[3], first))) {
    return lumivex::Generated(seed, count, first);
  }
  std::fprintf(stderr,
               "usage: logistic_values                     (bit patterns on stdin)\n"
               "       logistic_values SEED COUNT [FIRST]  (inputs FIRST.. of the mix for SEED)\n");
  return 2;
}
