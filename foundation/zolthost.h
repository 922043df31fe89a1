/* Host layer: the one place that decides where the engine's memory, printing
 * and warnings go.  The standalone implementation (zolthost_std.cpp) uses the
 * C library; the extension gateway links zolthost_mex.cpp instead.  Nothing
 * else in the engine knows which host it runs in. */
#ifndef ZOLTHOST_H
#define ZOLTHOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zero-filled block of n * size bytes, or null on failure. */
void *ZOLTHostCalloc(size_t n, size_t size);
/* Releases a block from ZOLTHostCalloc; null is ignored. */
void ZOLTHostFree(void *ptr);
/* Formatted printing to the host's console (mexPrintf under the gateway). */
void ZOLTHostPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* A warning shown to the user (mexWarnMsgTxt under the gateway). */
void ZOLTHostWarn(const char *msg);
/* Flushes the host's console. */
void ZOLTHostFlush(void);
/* 1 when code on the library's own threads may allocate and free through
 * this host (the C allocator), 0 when only the thread that called the
 * library may (the extension's host).  Those threads never print. */
int ZOLTHostThreadSafe(void);

/* Test hooks of the standalone host: after ZOLTHostFailAllocation(k) with
 * k >= 1, the k-th following call of ZOLTHostCalloc returns null (once);
 * k = 0 turns injection off.  ZOLTHostAllocationCount counts every call of
 * ZOLTHostCalloc since start, ZOLTHostLiveBlocks the blocks not yet freed. */
void ZOLTHostFailAllocation(long k);
long ZOLTHostAllocationCount(void);
long ZOLTHostLiveBlocks(void);

#ifdef __cplusplus
}
#endif
#endif
