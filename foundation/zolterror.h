/* The two error reporters, allocation, the levelled log and the event
 * tables.  Every routine of the engine returns a result code
 * (ZOLTResultCode, include/zolt_types.h). */
#ifndef ZOLTERROR_H
#define ZOLTERROR_H

#include "zolt_types.h"
#include "zolthost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "ZOLT Error in function: %s , line %d of file %s \n" through the host. */
int ZOLTTraceError(const char *func, int line, const char *file);
/* "[0] ZOLT: func(): Line n in file f " followed by the message, to stdout. */
int ZOLTPrintError(int ignored, const char *func, int line, const char *file, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

void ZOLTSetLogLevel(int level, const char *file);
int ZOLTGetLogLevel(void);
/* The print level of the calling thread alone, in place of the process's
 * (ZOLTSetLogLevel); -1 returns the thread to the process's level. */
void ZOLTSetThreadLogLevel(int level);
/* While on (1), the reporters and the log print nothing from the calling
 * thread: the threads of a parallel region whose failures are computed again
 * and reported by the thread that started it.  Returns the previous state. */
int ZOLTSetThreadSilent(int on);
/* Prints "[0][%2d] ZOLT: " and the message when level <= the print level. */
void ZOLTLogMessage(const void *obj, int level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* Seconds on the monotonic clock, for the event tables. */
double ZOLTTime(void);

/* A table of named timing events, owned by the object whose work it times
 * (every solver has its own).  Ids start at 1; id 0 and a null table are
 * ignored, so code that is not timed passes either.  Registrations past the
 * table's 29 entries share the last one. */
#define ZOLT_MAX_EVENTS 30
typedef struct {
  int calls;
  double start;
  double total;
  char name[56];
} ZOLTEventEntry;
typedef struct {
  ZOLTEventEntry entry[ZOLT_MAX_EVENTS];
  int used;          /* entries 1 ... used-1 are registered */
  double starttime;  /* the summary's 100 percent runs from here */
  int off;           /* 1: begin and end do nothing (no summary is wanted) */
} ZOLTEventLog;

/* Empties the table and starts its clock; timing is on. */
void ZOLTEventLogInit(ZOLTEventLog *log);
/* Turns the timing of events on or off.  Off, begin and end read no clock:
 * an event can be begun some hundred thousand times a solve. */
void ZOLTEventLogSetTiming(ZOLTEventLog *log, int on);
int ZOLTEventRegister(ZOLTEventLog *log, const char *name, int *id);
int ZOLTEventBegin(ZOLTEventLog *log, int id);
int ZOLTEventEnd(ZOLTEventLog *log, int id);
/* The "PERFORMANCE SUMMARY" table of the events that took time. */
int ZOLTEventLogSummary(const ZOLTEventLog *log);

/* Allocation: zero-filled, n <= 0 gives null and success. */
void *ZOLTAllocate(long n, size_t size);

#ifdef __cplusplus
}
#endif

/* Source file name without its directories, for the trace lines. */
#define ZOLT_FILE_NAME (__builtin_strrchr(__FILE__, '/') ? __builtin_strrchr(__FILE__, '/') + 1 : __FILE__)

/* Carries a callee's failure up with one trace line. */
#define ZOLT_CHECK(call)                                     \
  do {                                                       \
    int zolt_info_ = (call);                                 \
    if (zolt_info_) {                                        \
      ZOLTTraceError(__func__, __LINE__, ZOLT_FILE_NAME);    \
      return zolt_info_;                                     \
    }                                                        \
  } while (0)

/* Reports a bad argument found by the routine itself and returns code. */
#define ZOLT_ERROR(code, ...)                                                  \
  do {                                                                         \
    ZOLTPrintError(0, __func__, __LINE__, ZOLT_FILE_NAME, __VA_ARGS__);        \
    return (code);                                                             \
  } while (0)

/* Prints a message in the reporter's format without returning. */
#define ZOLT_PRINT_ERROR(...) ZOLTPrintError(0, __func__, __LINE__, ZOLT_FILE_NAME, __VA_ARGS__)
#define ZOLT_TRACE() ZOLTTraceError(__func__, __LINE__, ZOLT_FILE_NAME)

/* ptr := n zero-filled elements of type; n < 1 gives null; failure traces and returns 1. */
#define ZOLT_CALLOC(ptr, type, n)                                              \
  do {                                                                         \
    long zolt_n_ = (long)(n);                                                  \
    (ptr) = 0;                                                                 \
    if (zolt_n_ >= 1) {                                                        \
      (ptr) = (type *)ZOLTAllocate(zolt_n_, sizeof(type));                     \
      if (!(ptr)) {                                                            \
        ZOLTTraceError(__func__, __LINE__, ZOLT_FILE_NAME);                    \
        return 1;                                                              \
      }                                                                        \
    }                                                                          \
  } while (0)

#define ZOLT_FREE(ptr)                       \
  do {                                       \
    if (ptr) {                               \
      ZOLTHostFree((void *)(ptr));           \
      (ptr) = 0;                             \
    }                                        \
  } while (0)

#define ZOLTLog(level, ...) ZOLTLogMessage(0, (level), __VA_ARGS__)

#endif
