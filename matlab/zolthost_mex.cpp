/* Host layer over the MATLAB/Octave extension interface: memory from the
 * host's allocator, printing and warnings through the host. */
#include "zolthost.h"

#include <cstdarg>
#include <cstdio>

#include "mex.h"

namespace {
long alloc_calls = 0;
long fail_at = 0;
long live_blocks = 0;
}  // namespace

extern "C" void *ZOLTHostCalloc(size_t n, size_t size) {
  ++alloc_calls;
  if (fail_at != 0 && alloc_calls == fail_at) {
    fail_at = 0;
    return nullptr;
  }
  if (n == 0 || size == 0) return nullptr;
  void *p = mxCalloc(n, size);
  if (p) ++live_blocks;
  return p;
}

extern "C" void ZOLTHostFree(void *ptr) {
  if (!ptr) return;
  --live_blocks;
  mxFree(ptr);
}

/* Messages of the engine are single lines; longer text is cut at the buffer. */
extern "C" void ZOLTHostPrintf(const char *fmt, ...) {
  char buffer[8192];
  va_list ap;
  va_start(ap, fmt);
  int len = std::vsnprintf(buffer, sizeof buffer, fmt, ap);
  va_end(ap);
  if (len >= 0) mexPrintf("%s", buffer);
}

extern "C" void ZOLTHostWarn(const char *msg) { mexWarnMsgTxt(msg); }

/* The host's allocator serves its own thread only. */
extern "C" int ZOLTHostThreadSafe(void) { return 0; }

extern "C" void ZOLTHostFlush(void) {
  std::fflush(stdout);
}

extern "C" void ZOLTHostFailAllocation(long k) { fail_at = k > 0 ? alloc_calls + k : 0; }
extern "C" long ZOLTHostAllocationCount(void) { return alloc_calls; }
extern "C" long ZOLTHostLiveBlocks(void) { return live_blocks; }
