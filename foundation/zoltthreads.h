/* Threads of the library's own parallel kernels, and the BLAS beside them.
 * The kernels split their work into pieces fixed by the data alone, each
 * piece computed by one thread in a fixed order, so that every result is the
 * same whatever the number of threads.  A threaded BLAS splits its sums by
 * its thread count (dpotrf, dtrsm, dgemv and dsymv all round differently at
 * 1, 2 and 4 threads), so the BLAS runs on one thread inside every thread of
 * the library.  Without OpenMP everything runs on one thread. */
#ifndef ZOLTTHREADS_H
#define ZOLTTHREADS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Processors available to the process (1 without OpenMP). */
int ZOLTThreadsAvailable(void);
/* Whether the caller runs inside a parallel region of the library: such code
 * touches no shared state (timing table, logs, the host's console), nor the
 * host's allocator unless ZOLTHostThreadSafe() says it may. */
int ZOLTInParallel(void);
/* Timing events only outside parallel regions: the team shares the table. */
#define ZOLTSerialEventBegin(log, e)                \
  do {                                              \
    if (!ZOLTInParallel()) ZOLTEventBegin((log), (e)); \
  } while (0)
#define ZOLTSerialEventEnd(log, e)                \
  do {                                            \
    if (!ZOLTInParallel()) ZOLTEventEnd((log), (e)); \
  } while (0)
/* Index of the calling thread in its team, 0 outside parallel regions. */
int ZOLTThreadIndex(void);
/* Team size of the parallel regions this thread starts now (1 without OpenMP). */
int ZOLTThreadsCurrent(void);
/* Team size of the parallel regions this thread starts from now on;
 * returns the previous one for ZOLTThreadsEnd. */
int ZOLTThreadsBegin(int nthreads);
void ZOLTThreadsEnd(int previous);
/* BLAS on one thread for as long as some solver of the process needs it:
 * the BLAS thread count is process-wide, so the solvers alive at once share
 * one hold.  The first hold saves the count and sets 1; the release of the
 * last hold restores the saved count.  Returns 1 for a hold taken, 0 when
 * the BLAS has no such setting (then there is nothing to release). */
int ZOLTBLASSingleThread(void);
void ZOLTBLASThreadsRestore(void);

#ifdef __cplusplus
}

#include <sched.h>

/* body(i) for i = 0 ... count - 1, on the threads in pieces of chunk when
 * threaded, else on this thread without entering a parallel region at all:
 * a region whose if clause is false still builds a team of one (about half
 * a microsecond), which small blocks, many of them, should not pay.  For
 * loops whose iterations are independent, so the result is the same either
 * way. */
extern "C++" {
template <typename F>
void ZOLTForEach(bool threaded, int count, int chunk, F body) {
  if (!threaded) {
    for (int i = 0; i < count; i++) body(i);
    return;
  }
#pragma omp parallel for schedule(dynamic, chunk)
  for (int i = 0; i < count; i++) body(i);
}

/* The BLAS on one thread while the object lives (ZOLTBLASSingleThread). */
struct ZOLTBLASSingleThreadScope {
  int held = ZOLTBLASSingleThread();
  ~ZOLTBLASSingleThreadScope() {
    if (held) ZOLTBLASThreadsRestore();
  }
};

/* Returns once ready() holds: spins briefly, then gives the core away, since
 * the thread waited for may share it. */
template <typename F>
void ZOLTSpinUntil(F ready) {
  for (int spins = 0; !ready(); spins++) {
    if (spins < 4096) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      sched_yield();
    }
  }
}
}
#endif
#endif
