/* Error reporters, allocation, levelled log and the process-wide event table. */
#include "zolterror.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxEvents = 30;
constexpr int kBufferSize = 8192;

struct EventEntry {
  int calls;
  double start;
  double total;
  char name[56];
};

EventEntry events[kMaxEvents];
int events_in_use = 1;
double log_start_time = 0.0;

int print_level = 0;
int print_level_null = 0;
constexpr int process_rank = 0;

}  // namespace

extern "C" int ZOLTTraceError(const char *func, int line, const char *file) {
  ZOLTHostPrintf("ZOLT Error in function: %s , line %d of file %s \n", func, line, file);
  return 0;
}

extern "C" int ZOLTPrintError(int, const char *func, int line, const char *file, const char *fmt, ...) {
  char buffer[kBufferSize];
  int used = std::snprintf(buffer, sizeof buffer, "[%d] ZOLT: %s(): Line %d in file %s ", 0, func, line, file);
  if (used < 0) used = 0;
  if (used < kBufferSize) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buffer + used, sizeof buffer - used, fmt, ap);
    va_end(ap);
  }
  ZOLTHostPrintf("%s", buffer);
  ZOLTHostFlush();
  return 0;
}

extern "C" void ZOLTSetLogLevel(int level, const char *) {
  /* A file name is accepted and ignored: the log always goes to stdout. */
  print_level = level;
  print_level_null = level;
}

extern "C" int ZOLTGetLogLevel(void) { return print_level; }

extern "C" void ZOLTLogMessage(const void *obj, int level, const char *fmt, ...) {
  if (level > print_level) return;
  if (level > print_level_null && obj == nullptr) return;
  if (process_rank > 0) return;
  char buffer[kBufferSize];
  int used = std::snprintf(buffer, sizeof buffer, "[%d][%2d] ZOLT: ", process_rank, level);
  if (used < 0) used = 0;
  if (used < kBufferSize) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buffer + used, sizeof buffer - used, fmt, ap);
    va_end(ap);
  }
  ZOLTHostPrintf("%s", buffer);
  ZOLTHostFlush();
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

extern "C" void ZOLTEventLogInit(void) {
  log_start_time = ZOLTTime();
  std::memset(events, 0, sizeof events);
  events_in_use = 1;
}

extern "C" int ZOLTEventRegister(const char *name, int *id) {
  if (events_in_use >= 0 && events_in_use < kMaxEvents) {
    EventEntry &e = events[events_in_use];
    std::memset(&e, 0, sizeof e);
    if (name) std::strncpy(e.name, name, 49);
    e.name[49] = '\0';
    *id = events_in_use;
    ++events_in_use;
  } else {
    *id = kMaxEvents - 1;
  }
  return 0;
}

extern "C" int ZOLTEventBegin(int id) {
  if (id <= 0 || id >= kMaxEvents) return 0;
  double now = ZOLTTime();
  EventEntry &e = events[id];
  if (e.start != 0.0 && id != kMaxEvents - 1) {
    ZOLTHostPrintf("Timing error: id: %d %s.  Call begin without calling end.%4.4e\n", id, e.name, e.start);
  }
  e.start = now;
  e.calls++;
  return 0;
}

extern "C" int ZOLTEventEnd(int id) {
  if (id <= 0 || id >= kMaxEvents) return 0;
  double now = ZOLTTime();
  EventEntry &e = events[id];
  e.total += now - e.start;
  e.start = 0.0;
  return 0;
}

extern "C" int ZOLTEventSummary(void) {
  double now = ZOLTTime();
  if (now == 0.0) ZOLTHostPrintf("ZOLT Timing is not turned on.  Check installation and recompile. \n\n");
  double elapsed = now - log_start_time;
  const char *dashes = "--------------------------------------------------------------------------\n";
  ZOLTHostPrintf("PERFORMANCE SUMMARY\n");
  ZOLTHostPrintf("                     Event                      Calls    Time(s)   Time(%%)\n");
  ZOLTHostPrintf("%s", dashes);
  for (int i = 1; i < events_in_use && i < kMaxEvents; i++) {
    const EventEntry &e = events[i];
    if (e.total == 0.0 || e.calls == 0) continue;
    ZOLTHostPrintf(" %40s   %9d   %4.4e  %5.2f\n", e.name, e.calls, e.total,
                   elapsed > 0 ? 100.0 * e.total / elapsed : 0.0);
  }
  ZOLTHostPrintf("%s", dashes);
  ZOLTHostFlush();
  std::fflush(nullptr);
  return 0;
}
