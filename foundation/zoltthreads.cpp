/* Thread team and BLAS thread count (see zoltthreads.h).  OpenBLAS's
 * setters are weak references: with another BLAS they are absent and the
 * BLAS is left as it is. */
#include "zoltthreads.h"

#include <mutex>

#ifdef _OPENMP
#include <omp.h>
#endif

extern "C" {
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
  return omp_get_max_threads();
#else
  return 1;
#endif
}

extern "C" int ZOLTThreadsBegin(int nthreads) {
#ifdef _OPENMP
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

namespace {
std::mutex blas_mutex;
int blas_holds = 0;        /* holds taken and not released */
int blas_saved_threads = 0; /* the count before the first hold */
}  // namespace

extern "C" int ZOLTBLASSingleThread(void) {
  if (!openblas_set_num_threads || !openblas_get_num_threads) return 0;
  std::lock_guard<std::mutex> lock(blas_mutex);
  if (blas_holds++ == 0) {
    /* The setter is called only to change the count: OpenBLAS's setter
     * starts its worker threads again when they were ended. */
    blas_saved_threads = openblas_get_num_threads();
    if (blas_saved_threads != 1) openblas_set_num_threads(1);
  }
  return 1;
}

extern "C" void ZOLTBLASThreadsRestore(void) {
  if (!openblas_set_num_threads) return;
  std::lock_guard<std::mutex> lock(blas_mutex);
  if (blas_holds <= 0) return;
  if (--blas_holds == 0 && blas_saved_threads > 1) openblas_set_num_threads(blas_saved_threads);
}
