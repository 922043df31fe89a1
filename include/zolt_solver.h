/* The solver object: creation, set-up, solve and destruction, every setting
 * and every result.  Values given to and read from these routines are in the
 * caller's units; the solver converts to its internal scaling itself.  Every
 * routine returns a result code (ZOLTResultCode, zolt_types.h): 0 on
 * success, 1 on a bad argument or failed allocation and 101 for a handle
 * that is null or already destroyed. */
#ifndef ZOLT_SOLVER_H
#define ZOLT_SOLVER_H

#include "zolt_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A routine called once per iteration with the solver and its context. */
typedef int (*ZOLTMonitorRoutine)(ZOLT, void *);

/* Lifecycle. */
ZOLT_EXPORT int ZOLTCreate(int m, ZOLT *zolt);
ZOLT_EXPORT int ZOLTSetUp(ZOLT zolt);
ZOLT_EXPORT int ZOLTSolve(ZOLT zolt);
ZOLT_EXPORT int ZOLTComputeX(ZOLT zolt);
ZOLT_EXPORT int ZOLTDestroy(ZOLT zolt);

/* Monitors and the stop reason. */
ZOLT_EXPORT int ZOLTSetMonitor(ZOLT zolt, ZOLTMonitorRoutine monitor, void *context);
ZOLT_EXPORT int ZOLTSetConvergenceFlag(ZOLT zolt, int reason);

/* Problem data and starting point (variables are numbered 1 ... m). */
ZOLT_EXPORT int ZOLTSetDualObjective(ZOLT zolt, int i, double bi);
ZOLT_EXPORT int ZOLTCopyB(ZOLT zolt, double bb[], int n);
ZOLT_EXPORT int ZOLTAddObjectiveConstant(ZOLT zolt, double c);
ZOLT_EXPORT int ZOLTSetY0(ZOLT zolt, int i, double yi);
ZOLT_EXPORT int ZOLTSetR0(ZOLT zolt, double r0);
ZOLT_EXPORT int ZOLTSetZBar(ZOLT zolt, double ppobj);
ZOLT_EXPORT int ZOLTSetYBounds(ZOLT zolt, double lower, double upper);
ZOLT_EXPORT int ZOLTGetYBounds(ZOLT zolt, double *lower, double *upper);
/* Fixes y_i (i = 1 ... m) at a value; the multipliers go to output (may be null). */
ZOLT_EXPORT int ZOLTSetFixedVariable(ZOLT zolt, int i, double value);
ZOLT_EXPORT int ZOLTSetFixedVariables(ZOLT zolt, double indices[], double values[], double output[], int n);
/* Adds the constraint b'y >= lower (a cone owned by the solver). */
ZOLT_EXPORT int ZOLTSetDualLowerBound(ZOLT zolt, double lower);

/* Threads of the solver's parallel kernels (the Newton matrix, the slack
 * inverses, the factorisation of the Newton matrix and, at set-up, the
 * eigenpairs of the data matrices): 1 <= n <= ZOLT_MAX_THREADS,
 * or 0 for the processors available (the default).  The results do not
 * depend on it.
 * From set-up to destruction the BLAS (OpenBLAS) runs on one thread inside
 * these, since a threaded BLAS rounds differently at every thread count. */
#define ZOLT_MAX_THREADS 4096
ZOLT_EXPORT int ZOLTSetNumThreads(ZOLT zolt, int n);
ZOLT_EXPORT int ZOLTGetNumThreads(ZOLT zolt, int *n);

/* The name of the Newton (Schur) matrix's storage kind, as its table gives
 * it: after ZOLTSetUp the kind chosen or installed ("DENSE,SYMMETRIC U
 * STORAGE", "SPARSE PSD", "DIAGONAL", "DISTRIBUTED DENSE, SCALAPACK"),
 * before it "NOT NAMED YET".  The string is static. */
ZOLT_EXPORT int ZOLTGetSchurMatrixKind(ZOLT zolt, const char **name);

/* Algorithm parameters. */
ZOLT_EXPORT int ZOLTSetMaxIts(ZOLT zolt, int its);
ZOLT_EXPORT int ZOLTGetMaxIts(ZOLT zolt, int *its);
ZOLT_EXPORT int ZOLTSetMaxTrustRadius(ZOLT zolt, double radius);
ZOLT_EXPORT int ZOLTGetMaxTrustRadius(ZOLT zolt, double *radius);
ZOLT_EXPORT int ZOLTSetBarrierParameter(ZOLT zolt, double mu);
ZOLT_EXPORT int ZOLTGetBarrierParameter(ZOLT zolt, double *mu);
ZOLT_EXPORT int ZOLTSetPotentialParameter(ZOLT zolt, double rho);
ZOLT_EXPORT int ZOLTGetPotentialParameter(ZOLT zolt, double *rho);
ZOLT_EXPORT int ZOLTUseDynamicRho(ZOLT zolt, int yesorno);
ZOLT_EXPORT int ZOLTReuseMatrix(ZOLT zolt, int reuse);
ZOLT_EXPORT int ZOLTGetReuseMatrix(ZOLT zolt, int *reuse);
ZOLT_EXPORT int ZOLTUsePenalty(ZOLT zolt, int yesorno);
ZOLT_EXPORT int ZOLTSetPenaltyParameter(ZOLT zolt, double gamma);
ZOLT_EXPORT int ZOLTGetPenaltyParameter(ZOLT zolt, double *gamma);
ZOLT_EXPORT int ZOLTGetPenalty(ZOLT zolt, double *gamma);
ZOLT_EXPORT int ZOLTSetScale(ZOLT zolt, double scale);
ZOLT_EXPORT int ZOLTGetScale(ZOLT zolt, double *scale);
ZOLT_EXPORT int ZOLTSetPTolerance(ZOLT zolt, double ptol);
ZOLT_EXPORT int ZOLTGetPTolerance(ZOLT zolt, double *ptol);
ZOLT_EXPORT int ZOLTSetRTolerance(ZOLT zolt, double rtol);
ZOLT_EXPORT int ZOLTGetRTolerance(ZOLT zolt, double *rtol);

/* Convergence tolerances (caller units) and histories. */
ZOLT_EXPORT int ZOLTSetGapTolerance(ZOLT zolt, double gaptol);
ZOLT_EXPORT int ZOLTGetGapTolerance(ZOLT zolt, double *gaptol);
ZOLT_EXPORT int ZOLTSetPNormTolerance(ZOLT zolt, double pnormtol);
ZOLT_EXPORT int ZOLTGetPNormTolerance(ZOLT zolt, double *pnormtol);
ZOLT_EXPORT int ZOLTSetDualBound(ZOLT zolt, double dualbound);
ZOLT_EXPORT int ZOLTGetDualBound(ZOLT zolt, double *dualbound);
ZOLT_EXPORT int ZOLTSetStepTolerance(ZOLT zolt, double steptol);
ZOLT_EXPORT int ZOLTGetStepTolerance(ZOLT zolt, double *steptol);
/* n values: the first min(n, 200) history entries, then zeros. */
ZOLT_EXPORT int ZOLTGetGapHistory(ZOLT zolt, double hist[], int n);
ZOLT_EXPORT int ZOLTGetRHistory(ZOLT zolt, double hist[], int n);

/* Results.  The y getters take n = m (y_1 ... y_m) or m + 1 (then -r last). */
ZOLT_EXPORT int ZOLTGetY(ZOLT zolt, double y[], int n);
ZOLT_EXPORT int ZOLTGetYMakeX(ZOLT zolt, double y[], int n);
ZOLT_EXPORT int ZOLTGetDYMakeX(ZOLT zolt, double dy[], int n);
ZOLT_EXPORT int ZOLTGetMuMakeX(ZOLT zolt, double *mu);
ZOLT_EXPORT int ZOLTGetPPObjective(ZOLT zolt, double *ppobj);
ZOLT_EXPORT int ZOLTGetDObjective(ZOLT zolt, double *dobj);
ZOLT_EXPORT int ZOLTGetDDObjective(ZOLT zolt, double *ddobj);
ZOLT_EXPORT int ZOLTGetPObjective(ZOLT zolt, double *pobj);
ZOLT_EXPORT int ZOLTGetDualityGap(ZOLT zolt, double *gap);
ZOLT_EXPORT int ZOLTGetR(ZOLT zolt, double *r);
ZOLT_EXPORT int ZOLTGetIts(ZOLT zolt, int *its);
ZOLT_EXPORT int ZOLTStopReason(ZOLT zolt, int *reason);
ZOLT_EXPORT int ZOLTGetSolutionType(ZOLT zolt, int *soltype);
ZOLT_EXPORT int ZOLTGetPnorm(ZOLT zolt, double *pnorm);
ZOLT_EXPORT int ZOLTGetStepLengths(ZOLT zolt, double *pstep, double *dstep);
ZOLT_EXPORT int ZOLTGetYMaxNorm(ZOLT zolt, double *ynorm);
ZOLT_EXPORT int ZOLTGetMaxYElement(ZOLT zolt, double *ymax);
ZOLT_EXPORT int ZOLTGetDimension(ZOLT zolt, double *n);
ZOLT_EXPORT int ZOLTGetNumberOfVariables(ZOLT zolt, int *m);
/* dnorm[0] = norm of C, dnorm[1] = norm of all A_i, dnorm[2] = norm of b. */
ZOLT_EXPORT int ZOLTGetDataNorms(ZOLT zolt, double dnorm[3]);
ZOLT_EXPORT int ZOLTGetTraceX(ZOLT zolt, double *tracex);
ZOLT_EXPORT int ZOLTGetPInfeasibility(ZOLT zolt, double *pinfeas);
ZOLT_EXPORT int ZOLTGetFinalErrors(ZOLT zolt, double err[6]);

/* The six DIMACS error measures of the user's problem, recomputed from the
 * data, the returned y (ZOLTGetY) and the cones' X (after ZOLTComputeX).
 * The penalty variable r is left out, and so is the solver's own default
 * box on y (it counts only when set with ZOLTSetYBounds).  With
 * S = C - sum_i y_i A_i in every block (LP rows, bound rows and the
 * objective bound as diagonal blocks), ||b|| the 2-norm of b_1 ... b_m,
 * ||C|| the Frobenius norm of all C data, pobj = C . X (with the objective
 * constant and the fixed variables' terms) and dobj = b'y (with the
 * constant):
 *   err[0] = ||A(X) - b||_2 / (1 + ||b||)        (rows of fixed variables: 0)
 *   err[1] = max(0, -lambda_min(X)) / (1 + ||b||)
 *   err[2] = ||y_F - v_F||_2 / (1 + ||C||)         (fixed variables y_F = v_F)
 *   err[3] = max(0, -lambda_min(S)) / (1 + ||C||)
 *   err[4] = (pobj - dobj) / (1 + |pobj| + |dobj|)
 *   err[5] = X . S / (1 + |pobj| + |dobj|)
 * lambda_min is taken over all blocks.  NaN in every entry when X has not
 * been computed or a cone cannot measure itself. */
ZOLT_EXPORT int ZOLTComputeDimacsErrors(ZOLT zolt, double err[6]);
/* The outcome decided by ZOLTComputeX from those measures (see
 * ZOLTOutcome); ZOLT_OUTCOME_UNKNOWN before.  ZOLTComputeX also sets the
 * solution type from it: 1 only for a certified optimum. */
ZOLT_EXPORT int ZOLTGetOutcome(ZOLT zolt, ZOLTOutcome *outcome);
/* The measures the outcome was decided from (NaN before ZOLTComputeX). */
ZOLT_EXPORT int ZOLTGetDimacsErrors(ZOLT zolt, double err[6]);
/* How often the solver enlarged its default bound on y (by 100 each time)
 * because y came near it; 0 when the user set the bound. */
ZOLT_EXPORT int ZOLTGetYBoundEnlargements(ZOLT zolt, int *count);
/* One line saying what the outcome means and what to try. */
ZOLT_EXPORT const char *ZOLTOutcomeMessage(ZOLTOutcome outcome);
/* A short name: "optimal", "inaccurate", "y-bound active", ... */
ZOLT_EXPORT const char *ZOLTOutcomeName(ZOLTOutcome outcome);

/* One line saying what a result code (ZOLTResultCode) means; "unknown result
 * code" for any other number. */
ZOLT_EXPORT const char *ZOLTResultMessage(int code);

/* Diagnostics: the levelled log's print level, one for the whole process
 * (the file name is ignored), and the "PERFORMANCE SUMMARY" table of the
 * events this solver has timed since its creation. */
ZOLT_EXPORT void ZOLTSetLogLevel(int level, const char *file);
ZOLT_EXPORT int ZOLTEventSummary(ZOLT zolt);
/* Whether this solver times its events for ZOLTEventSummary: 1 (from
 * creation) or 0, which spares two clock reads per event (3 to 9% of the
 * time of problems solved in some milliseconds). */
ZOLT_EXPORT int ZOLTSetEventTiming(ZOLT zolt, int on);

#ifdef __cplusplus
}
#endif
#endif
