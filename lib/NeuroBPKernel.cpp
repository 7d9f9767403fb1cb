// NeuroBPKernel: which kernel trains a network. The steps themselves are in
// NeuroBPKernelVector.cpp and NeuroBPKernelScalar.cpp.
#include "NeuroBPKernel.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace lumivex::bpkernel {

namespace {

std::vector<const TKernel*> FindSupported() {
  std::vector<const TKernel*> kernels;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) kernels.push_back(&Avx512Kernel);
  // The AVX2 kernel's logistic uses fused multiply-adds.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) kernels.push_back(&Avx2Kernel);
#endif
  kernels.push_back(&Sse2Kernel);
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    kernels.push_back(&ScalarFmaKernel);
  }
#endif
  kernels.push_back(&ScalarKernel);
  return kernels;
}

const std::vector<const TKernel*>& Supported() {
  static const std::vector<const TKernel*> kernels = FindSupported();
  return kernels;
}

// Set by tests, read by every capture on any thread. The kernels are
// constants, so release and acquire are all the pointer needs.
std::atomic<const TKernel*> Forced{nullptr};

}  // namespace

// Lanes past a small layer's size are wasted work: the widest kernel whose
// vectors are at most half the widest layer (measured on 2-3-1, 5-9-3,
// 10-10-10, 20-16-10 and 100-79-58); below four nodes, one double at a time.
const TKernel& KernelFor(std::int32_t widestLayer) {
  if (const TKernel* forced = Forced.load(std::memory_order_acquire)) return *forced;
  for (const TKernel* kernel : Supported()) {
    if (kernel->Lanes <= std::max(1, widestLayer / 2)) return *kernel;
  }
  return *Supported().back();
}

std::span<const TKernel* const> SupportedKernels() { return Supported(); }

void ForceKernel(const TKernel* kernel) { Forced.store(kernel, std::memory_order_release); }

}  // namespace lumivex::bpkernel
