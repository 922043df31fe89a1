/* Standalone host: C allocator and standard output.  Serves the library, the
 * command-line tool and the tests. */
#include "zolthost.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
/* Counters and the injected failure serve solvers on several threads. */
std::atomic<long> alloc_calls{0};
std::atomic<long> fail_at{0}; /* absolute call number that fails, 0 for none */
std::atomic<long> live_blocks{0};
}  // namespace

extern "C" void *ZOLTHostCalloc(size_t n, size_t size) {
  long call = alloc_calls.fetch_add(1) + 1;
  long target = call;
  if (fail_at.load() == call && fail_at.compare_exchange_strong(target, 0)) return nullptr;
  if (n == 0 || size == 0) return nullptr;
  void *p = std::calloc(n, size);
  if (p) live_blocks.fetch_add(1);
  return p;
}

extern "C" void ZOLTHostFree(void *ptr) {
  if (!ptr) return;
  live_blocks.fetch_sub(1);
  std::free(ptr);
}

extern "C" void ZOLTHostPrintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
}

extern "C" int ZOLTHostThreadSafe(void) { return 1; }

extern "C" void ZOLTHostWarn(const char *msg) {
  std::fprintf(stdout, "Warning: %s\n", msg);
  std::fflush(stdout);
}

extern "C" void ZOLTHostFlush(void) { std::fflush(stdout); }

extern "C" void ZOLTHostFailAllocation(long k) { fail_at.store(k > 0 ? alloc_calls.load() + k : 0); }
extern "C" long ZOLTHostAllocationCount(void) { return alloc_calls; }
extern "C" long ZOLTHostLiveBlocks(void) { return live_blocks; }
