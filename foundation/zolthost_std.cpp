/* Standalone host: C allocator and standard output.  Serves the library, the
 * command-line tool and the tests. */
#include "zolthost.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
long alloc_calls = 0;
long fail_at = 0; /* absolute call number that fails, 0 for none */
long live_blocks = 0;
}  // namespace

extern "C" void *ZOLTHostCalloc(size_t n, size_t size) {
  ++alloc_calls;
  if (fail_at != 0 && alloc_calls == fail_at) {
    fail_at = 0;
    return nullptr;
  }
  if (n == 0 || size == 0) return nullptr;
  void *p = std::calloc(n, size);
  if (p) ++live_blocks;
  return p;
}

extern "C" void ZOLTHostFree(void *ptr) {
  if (!ptr) return;
  --live_blocks;
  std::free(ptr);
}

extern "C" void ZOLTHostPrintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

extern "C" void ZOLTHostWarn(const char *msg) {
  std::fprintf(stdout, "Warning: %s\n", msg);
  std::fflush(stdout);
}

extern "C" void ZOLTHostFlush(void) { std::fflush(stdout); }

extern "C" void ZOLTHostFailAllocation(long k) { fail_at = k > 0 ? alloc_calls + k : 0; }
extern "C" long ZOLTHostAllocationCount(void) { return alloc_calls; }
extern "C" long ZOLTHostLiveBlocks(void) { return live_blocks; }
