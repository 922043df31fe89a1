/* The status record of a finished solve, as the extension function's STAT
 * and the Python package's results present it: every field read from the
 * solver's getters in one place, so that every front end reports the same
 * values under the same rules. */
#ifndef ZOLTSTAT_H
#define ZOLTSTAT_H

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The histories hold at most this many iterations. */
#define ZOLT_STAT_HISTORY 100

typedef struct {
  const char *stype; /* "PDFeasible" (certified optimum), "Unbounded", "Infeasible" or "Unknown" */
  double obj, pobj, dobj;
  int stopcode, termcode, iterates;
  double r, mu, pstep, dstep, pnorm;
  int nhist; /* entries of gaphist and infeashist: min(100, iterations) */
  double gaphist[ZOLT_STAT_HISTORY], infeashist[ZOLT_STAT_HISTORY];
  double errors[6];
  double datanorm[3]; /* norm of the A_i, norm of C, norm of b */
  double ynorm, boundy, penalty, tracex;
  int reuse;
  double rho;
  int xmaker; /* xy, xdy and xmu were read */
  double xmu;
  ZOLTOutcome outcome;
  const char *outcomename;
  double dimacs[6];
  int boundygrowths;
  /* Read alongside, for the front end's own use. */
  int reason, soltype;
} ZOLTStat;

/* Reads every field after the solve (and ZOLTComputeX).  With xmaker, xy
 * and xdy receive the m + 1 values of the saved point and its step.  A
 * failing getter is reported with ZOLTHostWarn("ZOLT Numerical Error") and
 * leaves its field 0. */
int ZOLTReadStat(ZOLT zolt, int xmaker, double *xy, double *xdy, ZOLTStat *st);

#ifdef __cplusplus
}
#endif
#endif
