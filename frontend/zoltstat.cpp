/* How the front ends report a finished solve (see zoltstat.h).  The
 * getters of the status record are called in the order the extension
 * function has always read them. */
#include "zoltstat.h"

#include <cstring>

#include "zolthost.h"

namespace {

/* The stop reasons; the last entry stands for any other. */
const ZOLTStopReasonText kStopReasons[] = {
    {ZOLT_CONVERGED, "convergence test passed", "ZOLT Converged. "},
    {ZOLT_DUAL_BOUND_REACHED, "objective bound reached", "ZOLT Converged: Dual Objective exceeds its bound"},
    {ZOLT_SMALL_STEPS, "small steps", "ZOLT Terminated Due to Small Steps"},
    {ZOLT_MAX_ITERATIONS, "maximum iterations", "ZOLT Terminated Due Maximum Number of Iterations"},
    {ZOLT_INFEASIBLE_START, "infeasible starting point", "ZOLT Terminated Due to Infeasible Starting Point"},
    {ZOLT_BAD_SCHUR_MATRIX, "bad Schur matrix", "ZOLT Finished."},
    {ZOLT_NUMERICAL_ERROR, "numerical error", "ZOLT Finished."},
    {7, "stopped by user", "ZOLT Terminated By User"},
    {ZOLT_CONTINUE, "unknown", "ZOLT Finished."},
};
// Counts the closing fallback row too: with nine rows here, the search in ZOLTStopReasonTexts
// covers indices 0 to 7 and index 8 is the default.
constexpr int kNumStopReasons = sizeof(kStopReasons) / sizeof(kStopReasons[0]);

// Reports a getter's non-zero code and lets the caller carry on, so one failing getter does not
// keep the later fields from being read.
void Warn(int info) {
  if (info) ZOLTHostWarn("ZOLT Numerical Error");
}

}  // namespace

// The result points into the static table: it is never null and must not be freed.
extern "C" const ZOLTStopReasonText *ZOLTStopReasonTexts(int reason) {
  // The last row is left out because it is returned anyway when nothing matches. A new reason
  // therefore has to go before it; added after it, the new row would become the text of every
  // unknown reason.
  for (int k = 0; k < kNumStopReasons - 1; k++)
    if (kStopReasons[k].reason == reason) return &kStopReasons[k];
  return &kStopReasons[kNumStopReasons - 1];
}

extern "C" const char *ZOLTStopMessageForOutcome(int reason, ZOLTOutcome outcome) {
  // These four outcomes are the ones that confirm a stop. An infeasible or bound-reached result
  // counts as confirmed, not just an optimal one.
  const bool certified = outcome == ZOLT_OUTCOME_OPTIMAL || outcome == ZOLT_OUTCOME_PRIMAL_INFEASIBLE ||
                         outcome == ZOLT_OUTCOME_DUAL_INFEASIBLE || outcome == ZOLT_OUTCOME_DUAL_BOUND_REACHED;
  // Only the two reasons whose table text says "Converged" need the check. A small-steps stop, for
  // example, keeps its own message whatever the outcome.
  if ((reason == ZOLT_CONVERGED || reason == ZOLT_DUAL_BOUND_REACHED) && !certified)
    return "ZOLT Stopped: the convergence test passed, but the result is not certified. ";
  return ZOLTStopReasonTexts(reason)->message;
}

extern "C" const char *ZOLTSolutionTypeName(int soltype) {
  switch (soltype) {
    case ZOLT_PDFEASIBLE: return "PDFeasible";
    case ZOLT_UNBOUNDED: return "Unbounded";
    case ZOLT_INFEASIBLE: return "Infeasible";
    default: return "Unknown";
  }
}

extern "C" void ZOLTPrintStopMessages(int reason, ZOLTOutcome outcome, int soltype, int printflag, int outcome_note) {
  if (printflag) ZOLTHostPrintf("%s\n", ZOLTStopMessageForOutcome(reason, outcome));
  if (printflag && outcome_note && outcome != ZOLT_OUTCOME_OPTIMAL) ZOLTHostPrintf("ZOLT: %s\n", ZOLTOutcomeMessage(outcome));
  // The solution type is named from the dual side, so an unbounded dual is printed together with
  // an infeasible primal, and the reverse below.
  if (soltype == ZOLT_UNBOUNDED) ZOLTHostPrintf("ZOLT: Dual Unbounded, Primal Infeasible\n");
  if (soltype == ZOLT_INFEASIBLE) ZOLTHostPrintf("ZOLT: Primal Unbounded, Dual Infeasible\n");
}

// Returns 1 only for a null solver, with the record zeroed but its two texts usable; otherwise
// returns 0 even when getters failed. A non-null xy or xdy must have room for m + 1 doubles.
extern "C" int ZOLTReadStat(ZOLT zolt, int xmaker, double *xy, double *xdy, ZOLTStat *st) {
  // Clearing first is what makes a failed getter's field read as 0. The text pointers would be
  // null after it, so they are set before the early return.
  std::memset(st, 0, sizeof *st);
  st->stype = "Unknown";
  st->outcomename = ZOLTOutcomeName(ZOLT_OUTCOME_UNKNOWN);
  if (!zolt) return 1;
  double lower = 0;
  int m = 0;
  Warn(ZOLTGetDObjective(zolt, &st->dobj));
  Warn(ZOLTGetPObjective(zolt, &st->pobj));
  Warn(ZOLTGetR(zolt, &st->r));
  Warn(ZOLTStopReason(zolt, &st->reason));
  Warn(ZOLTGetIts(zolt, &st->iterates));
  Warn(ZOLTGetBarrierParameter(zolt, &st->mu));
  Warn(ZOLTGetStepLengths(zolt, &st->pstep, &st->dstep));
  Warn(ZOLTGetPnorm(zolt, &st->pnorm));
  Warn(ZOLTGetBarrierParameter(zolt, &st->mu));
  // Only the upper bound is kept in the record; the lower one goes to a local that is dropped.
  Warn(ZOLTGetYBounds(zolt, &lower, &st->boundy));
  ZOLTGetSolutionType(zolt, &st->soltype);
  ZOLTGetNumberOfVariables(zolt, &m);
  // Set explicitly, so that a failing getter leaves the unknown outcome whatever number the enum
  // gives it.
  st->outcome = ZOLT_OUTCOME_UNKNOWN;
  Warn(ZOLTGetOutcome(zolt, &st->outcome));
  // The reported objective is the dual one, so "obj" and "dobj" carry the same value.
  st->obj = st->dobj;

  const int reason = st->reason, soltype = st->soltype;
  /* Solution type 1 is given only for a certified optimum: any other
   * result of a solve is "Unknown", never "PDFeasible". */
  st->stype = ZOLTSolutionTypeName(soltype);
  // Convergence becomes 0, which leaves reason 0 to be shown as -1; other reasons pass unchanged,
  // so a stop by the user stays 7.
  st->stopcode = reason == ZOLT_CONVERGED ? 0 : (reason == 0 ? -1 : reason);
  /* termcode 0 (optimal) only for a certified optimum; a stop by the
   * convergence test whose result is not certified gives -1. */
  if (reason == ZOLT_CONVERGED)
    st->termcode = soltype == ZOLT_UNBOUNDED                  ? 1
                   : soltype == ZOLT_INFEASIBLE               ? 2
                   : st->outcome == ZOLT_OUTCOME_OPTIMAL      ? 0
                                                              : -1;
  else if (reason == ZOLT_INFEASIBLE_START || reason == ZOLT_MAX_ITERATIONS)
    st->termcode = reason;
  else if (reason == ZOLT_DUAL_BOUND_REACHED)
    st->termcode = -5;
  else
    st->termcode = -1;

  // Limits the count to the fixed size of the history arrays: 250 iterations give 100 entries, 40
  // give 40. The same count bounds what the getters write and the length that the two history
  // fields report.
  int k = st->iterates < ZOLT_STAT_HISTORY ? st->iterates : ZOLT_STAT_HISTORY;
  if (k < 0) k = 0;
  st->nhist = k;
  Warn(ZOLTGetGapHistory(zolt, st->gaphist, k));
  Warn(ZOLTGetRHistory(zolt, st->infeashist, k));
  Warn(ZOLTGetFinalErrors(zolt, st->errors));
  // The getter's order differs from the record's: entry 1 goes first and entry 0 second, giving A,
  // C, b; entry 2 keeps its place.
  double dn[3] = {0, 0, 0};
  Warn(ZOLTGetDataNorms(zolt, dn));
  st->datanorm[0] = dn[1];
  st->datanorm[1] = dn[0];
  st->datanorm[2] = dn[2];
  Warn(ZOLTGetYMaxNorm(zolt, &st->ynorm));
  Warn(ZOLTGetPenaltyParameter(zolt, &st->penalty));
  Warn(ZOLTGetTraceX(zolt, &st->tracex));
  Warn(ZOLTGetReuseMatrix(zolt, &st->reuse));
  Warn(ZOLTGetPotentialParameter(zolt, &st->rho));
  // Without xmaker the arrays are left untouched and xmu stays 0. A null array is skipped on its
  // own, and xmu is still read.
  if (xmaker) {
    st->xmaker = 1;
    if (xy) Warn(ZOLTGetYMakeX(zolt, xy, m + 1));
    if (xdy) Warn(ZOLTGetDYMakeX(zolt, xdy, m + 1));
    Warn(ZOLTGetMuMakeX(zolt, &st->xmu));
  }
  // Done after the outcome was read, replacing the unknown name set at the start.
  st->outcomename = ZOLTOutcomeName(st->outcome);
  Warn(ZOLTGetDimacsErrors(zolt, st->dimacs));
  Warn(ZOLTGetYBoundEnlargements(zolt, &st->boundygrowths));
  return 0;
}

namespace {
using S = const ZOLTStat *;
// The builders fill ZOLTStatField by position, so a change in the order of its members must be
// repeated in each of them. Just the accessor that matches the kind is set; the others are null,
// so a reader must test kind before calling one.
constexpr ZOLTStatField Text(const char *name, const char *(*f)(S)) {
  return {name, ZOLT_STAT_TEXT, 0, 0, f, nullptr, nullptr};
}
constexpr ZOLTStatField Number(const char *name, double (*f)(S), int needs_xmaker = 0) {
  return {name, ZOLT_STAT_NUMBER, needs_xmaker, 0, nullptr, f, nullptr};
}
// The value still travels as a double, which holds any 32-bit int exactly; the integer flag tells
// the front end to show it as a count or code.
constexpr ZOLTStatField Integer(const char *name, double (*f)(S)) {
  return {name, ZOLT_STAT_NUMBER, 0, 1, nullptr, f, nullptr};
}
// The accessor stores the length through its second argument and returns a pointer into the
// record, valid only while that record lives.
constexpr ZOLTStatField Vector(const char *name, const double *(*f)(S, int *)) {
  return {name, ZOLT_STAT_VECTOR, 0, 0, nullptr, nullptr, f};
}

// The rows for xy and xdy have no accessor at all: the front end recognises them by kind and
// supplies its own arrays. In the vector rows the comma operator stores the length first, then
// yields the array.
constexpr ZOLTStatField kStatFields[] = {
    Text("stype", [](S s) { return s->stype; }),
    Number("obj", [](S s) { return s->obj; }),
    Number("pobj", [](S s) { return s->pobj; }),
    Number("dobj", [](S s) { return s->dobj; }),
    Integer("stopcode", [](S s) { return (double)s->stopcode; }),
    Integer("termcode", [](S s) { return (double)s->termcode; }),
    Integer("iterates", [](S s) { return (double)s->iterates; }),
    Number("r", [](S s) { return s->r; }),
    Number("mu", [](S s) { return s->mu; }),
    Number("pstep", [](S s) { return s->pstep; }),
    Number("dstep", [](S s) { return s->dstep; }),
    Number("pnorm", [](S s) { return s->pnorm; }),
    Vector("gaphist", [](S s, int *n) { return *n = s->nhist, (const double *)s->gaphist; }),
    Vector("infeashist", [](S s, int *n) { return *n = s->nhist, (const double *)s->infeashist; }),
    Vector("errors", [](S s, int *n) { return *n = 6, (const double *)s->errors; }),
    Vector("datanorm", [](S s, int *n) { return *n = 3, (const double *)s->datanorm; }),
    Number("ynorm", [](S s) { return s->ynorm; }),
    Number("boundy", [](S s) { return s->boundy; }),
    Number("penalty", [](S s) { return s->penalty; }),
    Number("tracex", [](S s) { return s->tracex; }),
    Integer("reuse", [](S s) { return (double)s->reuse; }),
    Number("rho", [](S s) { return s->rho; }),
    {"xy", ZOLT_STAT_XY, 1, 0, nullptr, nullptr, nullptr},
    {"xdy", ZOLT_STAT_XDY, 1, 0, nullptr, nullptr, nullptr},
    Number("xmu", [](S s) { return s->xmu; }, 1),
    Text("outcome", [](S s) { return s->outcomename; }),
    Vector("dimacs", [](S s, int *n) { return *n = 6, (const double *)s->dimacs; }),
    Integer("boundygrowths", [](S s) { return (double)s->boundygrowths; }),
};
}  // namespace

// count is written unconditionally and must not be null.
extern "C" const ZOLTStatField *ZOLTStatFields(int *count) {
  *count = (int)(sizeof kStatFields / sizeof kStatFields[0]);
  return kStatFields;
}
