/* The iteration table printed by every front end (the extension function,
 * the command line, the Python package): one line every `frequency`
 * iterations and at the stop. */
#ifndef ZOLTMONITOR_H
#define ZOLTMONITOR_H

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A monitor routine for ZOLTSetMonitor; its context is a pointer to the int
 * print frequency (0 or less prints nothing).  Always returns 0. */
int ZOLTPrintIterationMonitor(ZOLT zolt, void *frequency);

#ifdef __cplusplus
}
#endif
#endif
