/* How the front ends report a finished solve: the texts of the stop
 * reasons and solution types, the messages printed after the iteration
 * table, and the status record that the extension function's STAT and the
 * Python package's results present, every field read from the solver's
 * getters in one place, so that every front end reports the same values
 * under the same rules.  The outcome's own texts are the library's
 * (ZOLTOutcomeName, ZOLTOutcomeMessage). */
#ifndef ZOLTSTAT_H
#define ZOLTSTAT_H

#include "zolt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A stop reason (ZOLTStopReason) as the front ends show it. */
typedef struct {
  int reason;
  const char *name;    /* in a summary: "convergence test passed", "small steps", ... */
  const char *message; /* the line printed after the iteration table, without its end of line */
} ZOLTStopReasonText;

/* The texts of a stop reason: a reason the table does not hold is
 * "unknown", with the message "ZOLT Finished.". */
const ZOLTStopReasonText *ZOLTStopReasonTexts(int reason);

/* The stop message, except that a stop by the convergence test whose result
 * is not certified (see ZOLTOutcome) does not say "Converged". */
const char *ZOLTStopMessageForOutcome(int reason, ZOLTOutcome outcome);

/* "PDFeasible", "Unbounded", "Infeasible" or "Unknown" (ZOLTGetSolutionType). */
const char *ZOLTSolutionTypeName(int soltype);

/* Prints through the host what follows the iteration table: with printflag
 * the stop message, and then, with outcome_note, what a result that is not
 * optimal means; whatever printflag, the line of a problem the solver found
 * unbounded or infeasible. */
void ZOLTPrintStopMessages(int reason, ZOLTOutcome outcome, int soltype, int printflag, int outcome_note);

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

/* The fields of STAT in their fixed order, for every front end: a text, a
 * number (integer: a count or a code), a vector of the record, or one of
 * the two point vectors the front end holds (xy, xdy).  Fields with
 * needs_xmaker (xy, xdy, xmu) are empty when the saved point was not asked
 * for. */
typedef enum { ZOLT_STAT_TEXT, ZOLT_STAT_NUMBER, ZOLT_STAT_VECTOR, ZOLT_STAT_XY, ZOLT_STAT_XDY } ZOLTStatKind;
typedef struct {
  const char *name;
  ZOLTStatKind kind;
  int needs_xmaker;
  int integer;
  const char *(*text)(const ZOLTStat *st);
  double (*number)(const ZOLTStat *st);
  const double *(*vector)(const ZOLTStat *st, int *n);
} ZOLTStatField;
const ZOLTStatField *ZOLTStatFields(int *count);

#ifdef __cplusplus
}
#endif
#endif
