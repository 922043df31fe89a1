/* The iteration table printed by every front end (the extension function,
 * the command line, the Python package): one line every `frequency`
 * iterations and at the stop.  The command line's table has one more
 * column, the seconds since the solve started. */
#ifndef ZOLTMONITOR_H
#define ZOLTMONITOR_H

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A monitor routine for ZOLTSetMonitor; its context is a pointer to the int
 * print frequency (0 or less prints nothing).  Always returns 0. */
int ZOLTPrintIterationMonitor(ZOLT zolt, void *frequency);

/* The context of the table with a time column. */
typedef struct {
  int *frequency; /* as above */
  double start;   /* ZOLTMonitorClock() when the solve started */
} ZOLTTimedMonitor;

/* Seconds of a steady clock, for ZOLTTimedMonitor.start. */
double ZOLTMonitorClock(void);

/* The same table with the column "Time" at the end; the context is a
 * ZOLTTimedMonitor.  Always returns 0. */
int ZOLTPrintTimedIterationMonitor(ZOLT zolt, void *timed);

#ifdef __cplusplus
}
#endif
#endif
