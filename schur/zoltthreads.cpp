/* Thread team and BLAS thread count (see zoltthreads.h).  OpenBLAS's
 * setters are weak references: with another BLAS they are absent and the
 * BLAS is left as it is. */
#include "zoltthreads.h"

#ifdef _OPENMP
#include <omp.h>
#endif

extern "C" {
// A weak function that the linker does not find has a null address, which the functions below test
// before calling.
void openblas_set_num_threads(int) __attribute__((weak));
int openblas_get_num_threads(void) __attribute__((weak));
}

extern "C" int ZOLTThreadsAvailable(void) {
#ifdef _OPENMP
  int n = omp_get_num_procs();
  return n > 0 ? n : 1;
#else
  return 1;
#endif
}

extern "C" int ZOLTInParallel(void) {
#ifdef _OPENMP
  return omp_in_parallel();
#else
  return 0;
#endif
}

extern "C" int ZOLTThreadIndex(void) {
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

extern "C" int ZOLTThreadsCurrent(void) {
#ifdef _OPENMP
  // The maximum is the size of the next team; omp_get_num_threads would give 1 outside a parallel
  // region.
  return omp_get_max_threads();
#else
  return 1;
#endif
}

extern "C" int ZOLTThreadsBegin(int nthreads) {
#ifdef _OPENMP
  // Read before the change, so that ZOLTThreadsEnd can put it back.
  int previous = omp_get_max_threads();
  omp_set_num_threads(nthreads > 0 ? nthreads : 1);
  return previous;
#else
  (void)nthreads;
  return 1;
#endif
}

extern "C" void ZOLTThreadsEnd(int previous) {
#ifdef _OPENMP
  omp_set_num_threads(previous > 0 ? previous : 1);
#else
  (void)previous;
#endif
}

extern "C" int ZOLTBLASSingleThread(void) {
  // Without both functions nothing changes, and the 0 makes ZOLTBLASThreadsRestore do nothing, so
  // callers can pair the two unconditionally.
  if (!openblas_set_num_threads || !openblas_get_num_threads) return 0;
  int previous = openblas_get_num_threads();
  openblas_set_num_threads(1);
  return previous;
}

extern "C" void ZOLTBLASThreadsRestore(int previous) {
  if (previous > 0 && openblas_set_num_threads) openblas_set_num_threads(previous);
}
