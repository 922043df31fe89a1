/* Internal routines of the dual-scaling iteration: the main loop and its
 * steps, the small vector kernels they are built from, the per-iteration
 * convergence check and the saving of points from which X is built. */
#ifndef DUALALG_H
#define DUALALG_H

#include "zoltimpl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The iteration (dualalg.cpp). */
int ZOLTInitializeVariables(ZOLT zolt);
int ZOLTSolveDynmaicRho(ZOLT zolt);
int ZOLTComputeDualStepDirections(ZOLT zolt);
int ZOLTChooseBarrierParameter(ZOLT zolt, double mu, double *pstep, double *newmu);
int ZOLTYStepLineSearch(ZOLT zolt, double mu, double step0, ZOLTVec dy);
int ZOLTYStepLineSearch2(ZOLT zolt, double mu, double step0, ZOLTVec dy);
int ZOLTResetY0(ZOLT zolt);

/* The conjugate-gradient settings of a Newton solve in solve mode `mode`
 * for vectors of length n: the stored matrix gets 100 cgtol and at most
 * min(floor(sqrt(n)) + 10, 20) steps, the cones' product 1000 cgtol and 5
 * steps; the factor is refined with cgtol, by three steps in mode 4 and in
 * mode 3 only when ymax > 1e5 and rgap < 0.1, or rgap < 1e-5 (else none).
 * The matrix-free product is the cones' (ZOLTHessianMultiplyAdd on zolt). */
int ZOLTNewtonCGSettings(ZOLT zolt, int mode, int n, double cgtol, double rgap, double ymax, ZOLTCGSettings *set);
/* M x = b, and both right-hand sides at once, in the solver's solve mode,
 * timed as "CG Solve". */
int ZOLTNewtonSolve(ZOLT zolt, ZOLTVec b, ZOLTVec x, double cgtol, int *success);
int ZOLTNewtonSolve2(ZOLT zolt, ZOLTVec b1, ZOLTVec b2, ZOLTVec x1, ZOLTVec x2, double cgtol, int *success1,
                     int *success2);

/* Kernels (dualimpl.cpp).  s = schurmu, M dy1 = rhs1, M dy2 = rhs2. */
int ZOLTComputeObjective(ZOLT zolt, ZOLTVec y, double *obj);
int ZOLTComputeRHS(ZOLT zolt, double mu, ZOLTVec v);
int ZOLTComputePNorm(ZOLT zolt, double mu, ZOLTVec d, double *pnorm);
int ZOLTComputeDY(ZOLT zolt, double mu, ZOLTVec dy, double *pnorm);
int ZOLTComputePDY(ZOLT zolt, double mu, ZOLTVec pdy, double *pnorm);
int ZOLTComputePDY1(ZOLT zolt, double x, ZOLTVec v);
int ZOLTComputeNewY(ZOLT zolt, double step, ZOLTVec ynew);
int ZOLTComputePY(ZOLT zolt, double step, ZOLTVec ynew);
int ZOLTComputeDualityGap(ZOLT zolt, double mu, double *gap);
int ZOLTComputePotential(ZOLT zolt, ZOLTVec y, double logdet, double *potential);
int ZOLTComputePotential2(ZOLT zolt, ZOLTVec y, double mu, double logdet, double *value);
int ZOLTSetY(ZOLT zolt, double step, double logdet, ZOLTVec ynew);
int ZOLTSetRR(ZOLT zolt, double r);
int ZOLTGetRR(ZOLT zolt, double *r);
int ZOLTCheckForUnboundedObjective(ZOLT zolt, int *unbounded);

/* Convergence (zoltconverge.cpp).  ZOLTDefaultConvergence is a monitor:
 * its context is the solver's ZOLTConvergenceMonitor record. */
int ZOLTCheckConvergence(ZOLT zolt, int *reason);
int ZOLTDefaultConvergence(ZOLT zolt, void *ctx);

/* Saved points and X (zoltx.cpp). */
int ZOLTSaveYForX(ZOLT zolt, double mu, double pstep);
int ZOLTSaveBackupYForX(ZOLT zolt, int i, double mu, double pstep);
int ZOLTInspectXY(ZOLT zolt, double xmakermu, ZOLTVec xmakery, ZOLTVec xmakerdy, ZOLTVec AX,
                  double *tracexs2, double *pobj2, double *pinf2);

#ifdef __cplusplus
}
#endif
#endif
