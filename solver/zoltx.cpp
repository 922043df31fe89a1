/* Primal recovery.  The iteration never carries X; it saves the points at
 * which a primal step showed that X exists (the latest one and three backups
 * taken at coarser gaps), and X is built from them at the end, checked, and
 * replaced by a backup when it is not feasible enough. */
#include <cmath>

#include "dualalg.h"
#include "zoltsolver.h"

/* vrow := the bounds' part of A(X) at saved point 0; pinfeas from it. */
static int estimate_infeasibility(ZOLT zolt, double ymax) {
  int m = zolt->m;
  double trace = 0, norm;
  ZOLTXMaker *xm = &zolt->xmaker[0];
  ZOLT_CHECK(ZOLTVecZero(zolt->vrow));
  ZOLT_CHECK(BoundYConeAddX(zolt->lubounds, xm->mu, xm->y, xm->dy, zolt->vrow, &trace));
  zolt->vrow.val[0] = 0;
  zolt->vrow.val[m + 1] = 0;
  ZOLT_CHECK(ZOLTVecNormInfinity(zolt->vrow, &norm));
  zolt->pinfeas = norm + zolt->schurshift * ymax;
  return 0;
}

static int update_gap(ZOLT zolt, double pstep, double g) {
  if (pstep == 1 && g > 0) {
    zolt->ppobj = zolt->ddobj + g;
    zolt->mutarget = g / zolt->np;
    zolt->dualitygap = g;
    return 1;
  }
  return 0;
}

extern "C" int ZOLTSaveYForX(ZOLT zolt, double mu, double pstep) {
  double ymax, g, r, xr, penalty, pn;
  ZOLT_VALID(zolt);
  ZOLTXMaker *xm = &zolt->xmaker[0];
  zolt->pstepold = zolt->pstep;
  ZOLT_CHECK(ZOLTGetMaxYElement(zolt, &ymax));

  if (pstep == 0) {
    ZOLT_CHECK(ZOLTVecCopy(zolt->y, xm->y));
    xm->pstep = 0;
    return 0;
  }
  if (10 * zolt->ptol < zolt->schurshift * ymax) {
    /* The matrix was shifted too much for a trustworthy X: only the gap. */
    ZOLT_CHECK(ZOLTComputeDualityGap(zolt, mu, &g));
    update_gap(zolt, pstep, g);
    ZOLT_CHECK(estimate_infeasibility(zolt, ymax));
  } else {
    ZOLT_CHECK(ZOLTVecCopy(zolt->y, xm->y));
    xm->pstep = pstep;
    ZOLT_CHECK(ZOLTComputeRHS(zolt, mu, zolt->rhstemp));
    ZOLT_CHECK(ZOLTComputeDY(zolt, mu, xm->dy, &pn));
    xm->mu = mu;
    ZOLT_CHECK(ZOLTComputeDualityGap(zolt, mu, &g));
    if (update_gap(zolt, pstep, g)) ZOLT_CHECK(estimate_infeasibility(zolt, ymax));
    ZOLT_CHECK(ZOLTPassXVectors(zolt, xm->mu, xm->y, xm->dy));
    ZOLT_CHECK(ZOLTGetRR(zolt, &r));
    if (r != 0 && zolt->rgap < 0.1) {
      ZOLT_CHECK(ZOLTRConeGetX(zolt->rcone, &xr));
      ZOLT_CHECK(ZOLTGetPenalty(zolt, &penalty));
      zolt->pinfeas = (std::fabs(penalty - xr) + 1) * zolt->pinfeas;
    }
  }
  if (pstep == 1 && zolt->rgap > 0.5) ZOLT_CHECK(ZOLTSaveBackupYForX(zolt, 3, mu, pstep));
  if (pstep == 1 && zolt->rgap > 0.001) ZOLT_CHECK(ZOLTSaveBackupYForX(zolt, 2, mu, pstep));
  if (pstep == 1 && zolt->rgap > 1e-5) ZOLT_CHECK(ZOLTSaveBackupYForX(zolt, 1, mu, pstep));
  return 0;
}

extern "C" int ZOLTSaveBackupYForX(ZOLT zolt, int i, double mu, double pstep) {
  double pn;
  ZOLT_VALID(zolt);
  if (i < 0 || i >= ZOLT_MAX_XMAKERS) return 1;
  ZOLTXMaker *xm = &zolt->xmaker[i];
  ZOLT_CHECK(ZOLTVecCopy(zolt->y, xm->y));
  ZOLT_CHECK(ZOLTComputeDY(zolt, mu, xm->dy, &pn));
  xm->pstep = pstep;
  xm->mu = mu;
  return 0;
}

extern "C" int ZOLTInspectXY(ZOLT zolt, double xmakermu, ZOLTVec xmakery, ZOLTVec xmakerdy, ZOLTVec AX,
                             double *tracexs2, double *pobj2, double *pinf2) {
  int m = zolt->m;
  double trace = 0, e1;
  ZOLT_VALID(zolt);
  ZOLT_CHECK(BoundYConeAddX(zolt->lubounds, xmakermu, xmakery, xmakerdy, AX, &trace));
  *pobj2 = AX.val[0];
  AX.val[0] = 0;
  AX.val[m + 1] = 0;
  ZOLT_CHECK(ZOLTVecNorm1(AX, &e1));
  *tracexs2 = trace;
  *pinf2 = e1;
  return 0;
}

extern "C" int ZOLTComputeX(ZOLT zolt) {
  int m;
  double ddobj, r, s, tracexs, p, p2, einf, e1, ax2, t2;
  ZOLT_VALID(zolt);
  if (!zolt->setupcalled) ZOLT_ERROR(1, "Call ZOLTSetUp and ZOLTSolve before computing X\n");
  m = zolt->m;
  ZOLT_CHECK(ZOLTGetDDObjective(zolt, &ddobj));
  ZOLT_CHECK(ZOLTGetR(zolt, &r));
  ZOLT_CHECK(ZOLTGetScale(zolt, &s));
  /* An improving ray found by the iteration is a certificate: the X built
   * from it must not turn the answer back into "feasible". */
  int ray = (zolt->soltype == ZOLT_UNBOUNDED && zolt->reason == ZOLT_CONVERGED);
  /* The guess is kept aside until the measures have decided: a failure on
   * the way leaves nothing that reads as feasible. */
  int soltype = ZOLT_PDFEASIBLE;
  zolt->soltype = ZOLT_PDUNKNOWN;

  ZOLTVec AX = zolt->ytemp;
  for (int i = 0; i < ZOLT_MAX_XMAKERS; i++) {
    ZOLTXMaker *xm = &zolt->xmaker[i];
    if (i > 0 && xm->pstep < 1) continue;
    zolt->xused = i;
    ZOLT_CHECK(ZOLTComputeXVariables(zolt, xm->mu, xm->y, xm->dy, AX, &tracexs));
    p = AX.val[0];
    zolt->tracex = AX.val[m + 1];
    AX.val[0] = 0;
    AX.val[m + 1] = 0;
    ZOLT_CHECK(ZOLTVecNormInfinity(AX, &einf));
    einf /= (zolt->tracex + 1);
    ZOLTLog(2, "POBJ: %4.4e, DOBJ:  %4.4e\n", p, ddobj);
    zolt->tracexs = tracexs;
    ZOLT_CHECK(ZOLTVecNorm2(AX, &ax2));
    zolt->axresidual = ax2;
    zolt->pobj = s * p;
    ZOLT_CHECK(ZOLTInspectXY(zolt, xm->mu, xm->y, xm->dy, AX, &t2, &p2, &e1));
    e1 /= (zolt->tracex + 1);
    ZOLTLog(2, "X P Infeas: %4.2e , PObj: %4.8e\n", einf, s * p);
    ZOLTLog(2, "TOTAL  P Infeas: %4.2e PObj: %4.8e\n", e1, s * p2);
    if (e1 < zolt->ptol) {
      if (zolt->rgap >= 0.1) {
        /* Too far from the optimum to judge feasibility. */
      } else if (einf > zolt->ptol / 100 && std::fabs(r) > zolt->rtol) {
        soltype = ZOLT_PDUNKNOWN;
        ZOLTLog(2, "Warning: Try Increasing penalty parameter\n");
      } else if (einf > zolt->ptol && ddobj > 0 && p2 < 0 && std::fabs(r) < zolt->rtol) {
        soltype = ZOLT_UNBOUNDED;
        ZOLTLog(2, "Warning: D probably unbounded\n");
      } else if (std::fabs(r) > zolt->rtol) {
        soltype = ZOLT_INFEASIBLE;
        ZOLTLog(2, "Warning: D probably infeasible \n");
      }
      break;
    }
    ZOLTLog(2, "Try backup X\n");
    ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, ZOLT_NUMERICAL_ERROR));
  }
  if (ray) soltype = ZOLT_UNBOUNDED;
  /* The solution type so far is the iteration's own guess; the measures
   * recomputed from the data decide what is reported. */
  zolt->soltype = soltype;
  if (const int info = ZOLTCertifyResult(zolt)) {
    zolt->soltype = ZOLT_PDUNKNOWN;
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTGetFinalErrors(ZOLT zolt, double err[6]) {
  int m;
  double s, pobj, dobj, bnorm, bl, bu;
  ZOLT_VALID(zolt);
  if (!err) ZOLT_ERROR(1, "No array for the six final errors\n");
  m = zolt->m;
  ZOLT_CHECK(ZOLTGetScale(zolt, &s));
  ZOLT_CHECK(ZOLTGetPObjective(zolt, &pobj));
  ZOLT_CHECK(ZOLTGetDObjective(zolt, &dobj));
  bl = zolt->b.val[0];
  bu = zolt->b.val[m + 1];
  zolt->b.val[0] = 0;
  zolt->b.val[m + 1] = 0;
  int info = ZOLTVecNormInfinity(zolt->b, &bnorm);
  zolt->b.val[0] = bl;
  zolt->b.val[m + 1] = bu;
  ZOLT_CHECK(info);
  double denom = std::fabs(pobj) + 1 + std::fabs(dobj);
  err[0] = zolt->axresidual / (bnorm + 1);
  err[1] = 0;
  err[2] = (std::fabs(zolt->y.val[m + 1]) / s) / (zolt->cnorm + 1);
  err[3] = 0;
  err[4] = (pobj - dobj) / denom;
  err[5] = (zolt->tracexs / s) / denom;
  return 0;
}

extern "C" int ZOLTGetPInfeasibility(ZOLT zolt, double *pinfeas) {
  ZOLT_VALID(zolt);
  if (pinfeas) *pinfeas = zolt->pinfeas;
  return 0;
}
