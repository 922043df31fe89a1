/* What the kernels that sum exactly as the BLAS's own kernels do share: the
 * attributes that give them AVX2 and FMA and keep the compiler from fusing
 * a product with a sum unless written as an FMA, whether the processor has
 * those instructions, and the numbers of their checks against the BLAS.
 * Included in the .cpp files of such kernels only (under clang it turns
 * contraction off for the whole file). */
#ifndef ZOLT_BLASORDER_H
#define ZOLT_BLASORDER_H

#if defined(__x86_64__) && defined(__clang__)
#pragma clang fp contract(off)
#define ZOLT_BLAS_ORDER_KERNEL __attribute__((target("avx2,fma")))
#define ZOLT_BLAS_ORDER 1
#elif defined(__x86_64__) && defined(__GNUC__)
#define ZOLT_BLAS_ORDER_KERNEL __attribute__((target("avx2,fma"), optimize("fp-contract=off")))
#define ZOLT_BLAS_ORDER 1
#else
#define ZOLT_BLAS_ORDER_KERNEL
#define ZOLT_BLAS_ORDER 0
#endif

#if ZOLT_BLAS_ORDER
#include <immintrin.h>

namespace zolt_blas_order {

/* Whether this processor runs the kernels. */
inline bool ProcessorHasKernels() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

/* The numbers of a check: a fixed sequence in (-1.5, 1.5) from a seed. */
struct CheckNumbers {
  unsigned long s;
  double operator()() {
    s = s * 6364136223846793005UL + 1442695040888963407UL;
    return ((double)(s >> 11) / 9007199254740992.0 - 0.5) * 3.0;
  }
};

}  // namespace zolt_blas_order
#endif

#endif
