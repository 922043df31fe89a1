/* Error reporters, allocation, levelled log and the event tables. */
#include "zolterror.h"
#include "zolt_solver.h" /* ZOLTSetLogLevel is public */

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBufferSize = 8192;

/* The print level is the one setting shared by every solver of the process;
 * a relaxed atomic lets solvers on other threads read it while it is set. */
std::atomic<int> print_level{0};
std::atomic<int> print_level_null{0};
/* A front end that runs several calls at once in one process (Python) gives
 * each its own level on the thread that runs it; -1: the process's level. */
thread_local int thread_print_level = -1;
thread_local int thread_silent = 0;
constexpr int process_rank = 0;

}  // namespace

extern "C" int ZOLTSetThreadSilent(int on) {
  int was = thread_silent;
  thread_silent = on ? 1 : 0;
  return was;
}

extern "C" int ZOLTTraceError(const char *func, int line, const char *file) {
  if (thread_silent) return 0;
  ZOLTHostPrintf("ZOLT Error in function: %s , line %d of file %s \n", func, line, file);
  return 0;
}

/* Prints the prefix already in buffer (used characters) followed by the
 * formatted message, cut at the buffer's end, and flushes. */
static void print_prefixed(char *buffer, int used, const char *fmt, va_list ap) {
  if (used < 0) used = 0;
  if (used < kBufferSize) std::vsnprintf(buffer + used, kBufferSize - used, fmt, ap);
  ZOLTHostPrintf("%s", buffer);
  ZOLTHostFlush();
}

extern "C" int ZOLTPrintError(int, const char *func, int line, const char *file, const char *fmt, ...) {
  if (thread_silent) return 0;
  char buffer[kBufferSize];
  int used = std::snprintf(buffer, sizeof buffer, "[%d] ZOLT: %s(): Line %d in file %s ", 0, func, line, file);
  va_list ap;
  va_start(ap, fmt);
  print_prefixed(buffer, used, fmt, ap);
  va_end(ap);
  return 0;
}

extern "C" void ZOLTSetLogLevel(int level, const char *) {
  /* A file name is accepted and ignored: the log always goes to stdout. */
  print_level.store(level, std::memory_order_relaxed);
  print_level_null.store(level, std::memory_order_relaxed);
}

extern "C" int ZOLTGetLogLevel(void) { return print_level.load(std::memory_order_relaxed); }

extern "C" void ZOLTSetThreadLogLevel(int level) { thread_print_level = level < 0 ? -1 : level; }

extern "C" void ZOLTLogMessage(const void *obj, int level, const char *fmt, ...) {
  if (thread_silent) return;
  if (thread_print_level >= 0) {
    if (level > thread_print_level) return;
  } else {
    if (level > print_level.load(std::memory_order_relaxed)) return;
    if (level > print_level_null.load(std::memory_order_relaxed) && obj == nullptr) return;
  }
  if (process_rank > 0) return;
  char buffer[kBufferSize];
  int used = std::snprintf(buffer, sizeof buffer, "[%d][%2d] ZOLT: ", process_rank, level);
  va_list ap;
  va_start(ap, fmt);
  print_prefixed(buffer, used, fmt, ap);
  va_end(ap);
}

extern "C" void *ZOLTAllocate(long n, size_t size) {
  if (n < 1) return nullptr;
  return ZOLTHostCalloc((size_t)n, size);
}

/* Seconds on the monotonic clock.  The events are read hundreds of thousands
 * of times per solve: processor time (clock()) costs a system call per read,
 * about a microsecond, while the monotonic clock is read in user space.  The
 * solve runs on one thread, so both measure the same interval. */
extern "C" double ZOLTTime(void) {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

extern "C" void ZOLTEventLogInit(ZOLTEventLog *log) {
  if (!log) return;
  std::memset(log, 0, sizeof *log);
  log->used = 1;
  log->starttime = ZOLTTime();
}

extern "C" void ZOLTEventLogSetTiming(ZOLTEventLog *log, int on) {
  if (log) log->off = !on;
}

extern "C" int ZOLTEventRegister(ZOLTEventLog *log, const char *name, int *id) {
  if (!log) {
    *id = 0;
    return 0;
  }
  if (log->used >= 1 && log->used < ZOLT_MAX_EVENTS) {
    ZOLTEventEntry &e = log->entry[log->used];
    std::memset(&e, 0, sizeof e);
    if (name) std::strncpy(e.name, name, 49);
    e.name[49] = '\0';
    *id = log->used;
    ++log->used;
  } else {
    *id = ZOLT_MAX_EVENTS - 1;
  }
  return 0;
}

extern "C" int ZOLTEventBegin(ZOLTEventLog *log, int id) {
  if (!log || log->off || id <= 0 || id >= ZOLT_MAX_EVENTS) return 0;
  double now = ZOLTTime();
  ZOLTEventEntry &e = log->entry[id];
  if (e.start != 0.0 && id != ZOLT_MAX_EVENTS - 1) {
    ZOLTHostPrintf("Timing error: id: %d %s.  Call begin without calling end.%4.4e\n", id, e.name, e.start);
  }
  e.start = now;
  e.calls++;
  return 0;
}

extern "C" int ZOLTEventEnd(ZOLTEventLog *log, int id) {
  if (!log || log->off || id <= 0 || id >= ZOLT_MAX_EVENTS) return 0;
  double now = ZOLTTime();
  ZOLTEventEntry &e = log->entry[id];
  e.total += now - e.start;
  e.start = 0.0;
  return 0;
}

extern "C" int ZOLTEventLogSummary(const ZOLTEventLog *log) {
  double now = ZOLTTime();
  if (now == 0.0) ZOLTHostPrintf("ZOLT Timing is not turned on.  Check installation and recompile. \n\n");
  double elapsed = log ? now - log->starttime : 0.0;
  const char *dashes = "--------------------------------------------------------------------------\n";
  ZOLTHostPrintf("PERFORMANCE SUMMARY\n");
  ZOLTHostPrintf("                     Event                      Calls    Time(s)   Time(%%)\n");
  ZOLTHostPrintf("%s", dashes);
  for (int i = 1; log && i < log->used && i < ZOLT_MAX_EVENTS; i++) {
    const ZOLTEventEntry &e = log->entry[i];
    if (e.total == 0.0 || e.calls == 0) continue;
    ZOLTHostPrintf(" %40s   %9d   %4.4e  %5.2f\n", e.name, e.calls, e.total,
                   elapsed > 0 ? 100.0 * e.total / elapsed : 0.0);
  }
  ZOLTHostPrintf("%s", dashes);
  ZOLTHostFlush();
  std::fflush(nullptr);
  return 0;
}

extern "C" const char *ZOLTResultMessage(int code) {
  switch (code) {
    case ZOLT_OK: return "success";
    case ZOLT_ERR_FAILED: return "failure: a bad argument, a failed allocation or a numerical error";
    case ZOLT_ERR_NO_ARRAY: return "a vector without its array, or an index outside its range";
    case ZOLT_ERR_DIMENSION: return "an order or array that does not fit the block";
    case ZOLT_ERR_FORMAT: return "a storage format or array length the SDP cone does not take";
    case ZOLT_ERR_SIZE_SET: return "a block's size was already set";
    case ZOLT_ERR_ARGUMENT: return "no X array for the block, or a bound on a variable outside 1 ... m";
    case ZOLT_ERR_INCONSISTENT: return "the solver's own bookkeeping disagrees (a defect: please report it)";
    case ZOLT_ERR_EMPTY_SLOT: return "the cone or Schur matrix kind has no such operation";
    case ZOLT_ERR_INVALID_OBJECT: return "a null or destroyed handle";
    default: return "unknown result code";
  }
}
