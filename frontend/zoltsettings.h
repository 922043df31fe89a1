/* What the extension function and the command-line solver share beyond the
 * library: the defaults derived from the data, the settings applied by name
 * (the OPTIONS fields of the extension function, the options of the
 * command), and the stop message. */
#ifndef ZOLTSETTINGS_H
#define ZOLTSETTINGS_H

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The default reuse count for m variables and largest block order smax. */
int ZOLTDefaultReuse(int m, int smax);

/* Looks a setting up by name: 1 with its value when it is given, 0 when it
 * is not, -1 when it is given but is not one real number. */
typedef int (*ZOLTOptionReader)(void *context, const char *name, double *value);

/* Settings that belong to the front end rather than to the solver. */
typedef struct {
  int printflag; /* print the stop message (1 unless "print" is given) */
  int *printfreq; /* the iteration table's frequency, set by "print" */
  int logtime;   /* print the timing summary */
  int xmaker;    /* return the saved point for X */
  const char *prefix; /* how the front end names a setting: "OPTIONS." or "--" */
  char error[160];    /* the message of a refused value */
} ZOLTFrontEndSettings;

/* Checks every given value first: it must be one real, finite number, and
 * an integer setting must lie within the range of int ("printproblem"
 * takes any value).  A refused value leaves everything unset and returns 1
 * with a one-line message naming the setting in settings->error.
 * Otherwise applies every setting the reader gives, in the fixed order of
 * the settings; a failing setter is reported through warn and the others
 * are still applied.  lpcone is the last LP cone built, or null. */
int ZOLTApplySettings(ZOLT zolt, SDPCone sdpcone, LPCone lpcone, ZOLTOptionReader get, void *context,
                      void (*warn)(const char *message), ZOLTFrontEndSettings *settings);

/* The message printed when the solver stops with the given reason. */
const char *ZOLTStopMessage(int reason);

/* The stop message, except that a stop by the convergence test whose result
 * is not certified (see ZOLTOutcome) does not say "Converged". */
const char *ZOLTStopMessageForOutcome(int reason, ZOLTOutcome outcome);

/* value truncated toward zero, limited to the range of int (0 for NaN). */
int ZOLTTruncatedInt(double value);

#ifdef __cplusplus
}
#endif
#endif
