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
 * touches no process-wide state (timing table, logs, host allocator). */
int ZOLTInParallel(void);
/* Timing events only outside parallel regions: the table is process-wide. */
#define ZOLTSerialEventBegin(e)            \
  do {                                     \
    if (!ZOLTInParallel()) ZOLTEventBegin(e); \
  } while (0)
#define ZOLTSerialEventEnd(e)            \
  do {                                   \
    if (!ZOLTInParallel()) ZOLTEventEnd(e); \
  } while (0)
/* Index of the calling thread in its team, 0 outside parallel regions. */
int ZOLTThreadIndex(void);
/* Team size of the parallel regions this thread starts now (1 without OpenMP). */
int ZOLTThreadsCurrent(void);
/* Team size of the parallel regions this thread starts from now on;
 * returns the previous one for ZOLTThreadsEnd. */
int ZOLTThreadsBegin(int nthreads);
void ZOLTThreadsEnd(int previous);
/* BLAS on one thread; returns the previous BLAS thread count (0 when the
 * BLAS has no such setting) for ZOLTBLASThreadsRestore. */
int ZOLTBLASSingleThread(void);
void ZOLTBLASThreadsRestore(int previous);

#ifdef __cplusplus
}
#endif
#endif
