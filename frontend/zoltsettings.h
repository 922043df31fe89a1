/* The solver settings every front end offers by name: the OPTIONS fields of
 * the extension function, the command line's --name VALUE options and the
 * Python package's options.  One table describes each setting once (name,
 * kind, documented default, range, setter, one line of help); the front
 * ends apply it, the command line prints its --help from it, and
 * docs/cli.md is checked against it.  Beside it: the default reuse count,
 * which depends on the data. */
#ifndef ZOLTSETTINGS_H
#define ZOLTSETTINGS_H

#include <stddef.h>

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the default reuse count of a built problem, from m and the order of
 * the largest block of sdpcone (1 without a cone or a block); returns
 * ZOLTReuseMatrix's code. */
int ZOLTSetDefaultReuse(ZOLT zolt, SDPCone sdpcone);

/* Whether the problem can fit the machine's memory: defined in the library
 * (foundation/zoltmemory.h), where the standard conic form uses it too.
 * Checked before anything of the problem's size is allocated. */
int ZOLTCheckMemory(double m, const int *orders, int norders, double nlp, char *message, size_t size);

/* value truncated toward zero, limited to the range of int (0 for NaN). */
int ZOLTTruncatedInt(double value);

/* Settings that belong to the front end rather than to the solver. */
typedef struct {
  int printflag;      /* print the stop message (1 unless "print" is given) */
  int *printfreq;     /* the iteration table's frequency, set by "print" */
  int logtime;        /* print the timing summary */
  int xmaker;         /* return the saved point for X */
  const char *prefix; /* how the front end names a setting: "OPTIONS." or "--" */
  char error[160];    /* the message of a refused value */
  int threadlog;      /* 1: "dloginfo" sets the level of the calling thread only */
} ZOLTFrontEndSettings;

/* How a value is taken. */
typedef enum {
  ZOLT_SETTING_INTEGER = 0, /* one finite number, truncated toward zero; it must lie within the range of int */
  ZOLT_SETTING_REAL = 1,    /* one finite number */
  ZOLT_SETTING_ANY = 2      /* any value: only its presence counts */
} ZOLTSettingKind;

/* What a setting acts on: the solver, its SDP cone, the last LP cone built
 * (null without one) and the front end's own settings. */
typedef struct {
  ZOLT zolt;
  SDPCone sdpcone;
  LPCone lpcone;
  ZOLTFrontEndSettings *frontend;
} ZOLTSettingTarget;

typedef struct {
  const char *name;
  ZOLTSettingKind kind;
  /* The default as documented ("" where there is none, as for a switch
   * that acts only when given); the solver holds the value itself. */
  const char *defaults;
  /* The values accepted (an integer setting's after truncation); a value
   * outside is refused by name. */
  double lower, upper;
  /* Applies the value (an integer setting's truncated); returns the
   * setter's code, or 0 where a failure is not reported. */
  int (*apply)(const ZOLTSettingTarget *target, double value);
  const char *help; /* one line, without a final period */
} ZOLTSetting;

/* The settings in the order they are applied; *count receives their number. */
const ZOLTSetting *ZOLTSettingTable(int *count);
/* The setting of that name, or null. */
const ZOLTSetting *ZOLTFindSetting(const char *name);

/* Looks a setting up by name: 1 with its value when it is given, 0 when it
 * is not, -1 when it is given but is not one real number. */
typedef int (*ZOLTOptionReader)(void *context, const char *name, double *value);

/* Checks every given value first: it must be one real, finite number, an
 * integer setting must lie within the range of int, and every value within
 * its setting's range ("printproblem" and "fastblas" take any value).  A
 * refused value leaves everything unset and returns 1 with a one-line
 * message naming the setting in settings->error.  Otherwise applies every
 * setting the reader gives, in the order of the table; a failing setter is
 * reported through warn ("ZOLT Numerical Error", or "ZOLT: cannot write
 * input.sdpa" for "printproblem") and the others are still applied.  lpcone
 * is the last LP cone built, or null. */
int ZOLTApplySettings(ZOLT zolt, SDPCone sdpcone, LPCone lpcone, ZOLTOptionReader get, void *context,
                      void (*warn)(const char *message), ZOLTFrontEndSettings *settings);

#ifdef __cplusplus
}
#endif
#endif
