/* The dual-scaling iteration: the start (initial r, barrier parameter and
 * potential), the main loop with its predictor step, the choice of the next
 * barrier parameter from the primal step test, the two line searches and the
 * corrector steps that reuse one factored Schur matrix. */
#include <cmath>

#include "dualalg.h"
#include "zoltsolver.h"

/* The initial-r search multiplies by 100; past this value no finite r will
 * make the slack positive definite (the start is infeasible). */
static const double ZOLT_MAX_INITIAL_R = 1.0e200;
/* Bounds the search also when r stays 0 (an infinite norm of C). */
static const int ZOLT_MAX_INITIAL_R_TRIES = 120;
/* Retries of the shifted factorisation; the shift grows by 4 each time, so
 * this bounds the search when the largest |y_i| is 0 (no shift limit). */
static const int ZOLT_MAX_SHIFT_RETRIES = 80;
/* The shortened primal step reaches 1e-8 from 1 in about 30 halvings. */
static const int ZOLT_MAX_PSTEP_TRIES = 100;

/* The default box on y grows by this factor when some |y_i| reaches this
 * share of it, at most this many times (1e7 grows to 1e19).  A lower share
 * lets free variables of problems without a strictly feasible X (gpp) drift
 * further and lose complementarity. */
static const double ZOLT_YBOX_GROWTH = 100.0;
static const double ZOLT_YBOX_NEAR = 0.9;
static const int ZOLT_YBOX_MAX_GROWTHS = 6;
/* While r > 0, y far out is often the penalty's doing and comes back once
 * r is 0 (control and bordered theta problems: growing the box then costs
 * 10-15 iterations), so the box grows only when the iteration stops with
 * r > 0 and y near it, and at most this often (1e7 to 1e11): beyond, a y
 * that keeps pressing against it is the penalty's doing. */
static const int ZOLT_YBOX_MAX_GROWTHS_PENALTY = 2;

/* The barrier, potential and gap at the unchanged y after the box changed
 * (its slack recomputed by the caller). */
static int refresh_barrier(ZOLT zolt) {
  double logdet = 0, pot = 0;
  ZOLT_CHECK(ZOLTComputeLogSDeterminant(zolt, &logdet));
  ZOLT_CHECK(ZOLTComputePotential(zolt, zolt->y, logdet, &pot));
  zolt->logdet = logdet;
  zolt->potential = pot;
  zolt->dualitygap = zolt->ppobj - zolt->ddobj;
  return 0;
}

/* The solver's default bound on y must not decide the answer nor hold the
 * iteration back: when y comes near it, it is enlarged.  The upper bound
 * ppobj must stay valid for the larger box: the saved X with its bound
 * multipliers is still feasible, and its objective grows by the change of
 * the bounds times the multipliers' sum.  The slack, barrier and potential
 * are then recomputed at the unchanged y. */
static int grow_default_ybounds(ZOLT zolt, int at_stop, int *grown, double *from) {
  int user = 0, psd = 0;
  double lower = 0, upper = 0, ymax = 0, s = 1, trace = 0;
  const int m = zolt->m;
  ZOLT_CHECK(BoundYConeIsUserSet(zolt->lubounds, &user));
  *grown = 0;
  if (user || zolt->cnorm == 0.0 || zolt->yboundgrowths >= ZOLT_YBOX_MAX_GROWTHS) return 0;
  /* With r > 0 only at a stop, and less often (a penalty too small makes
   * the penalized problem unbounded); with r = 0 only during the iteration. */
  const int penalized = zolt->y.val[m + 1] != 0.0;
  if (penalized != (at_stop != 0)) return 0;
  if (penalized && zolt->yboundgrowths >= ZOLT_YBOX_MAX_GROWTHS_PENALTY) return 0;
  ZOLT_CHECK(BoundYConeGetBounds(zolt->lubounds, &lower, &upper));
  if (lower == 0.0 && upper == 0.0) return 0;
  ZOLT_CHECK(ZOLTGetMaxYElement(zolt, &ymax));
  if (ymax < ZOLT_YBOX_NEAR * std::fmin(std::fabs(lower), std::fabs(upper))) return 0;
  ZOLT_CHECK(ZOLTGetScale(zolt, &s));
  ZOLTXMaker *xm = &zolt->xmaker[0];
  if (xm->pstep > 0 && xm->mu < 1e200) {
    ZOLT_CHECK(ZOLTVecZero(zolt->vrow));
    ZOLT_CHECK(BoundYConeAddX(zolt->lubounds, xm->mu, xm->y, xm->dy, zolt->vrow, &trace));
    const double sum = zolt->vrow.val[m + 1];
    const double change = std::fmax(std::fabs(upper), std::fabs(lower)) * (ZOLT_YBOX_GROWTH - 1.0);
    if (sum > 0 && std::isfinite(sum)) zolt->ppobj += s * change * sum;
  }
  *from = std::fmin(std::fabs(lower), std::fabs(upper));
  ZOLT_CHECK(BoundYConeScaleBounds(zolt->lubounds, ZOLT_YBOX_GROWTH));
  zolt->yboundgrowths++;
  *grown = 1;
  ZOLTLog(2, "Enlarge the default bounds on y to [%4.2e, %4.2e]: |y_i| reached %4.2e\n", ZOLT_YBOX_GROWTH * lower,
          ZOLT_YBOX_GROWTH * upper, ymax);
  ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psd));
  if (!psd) ZOLT_ERROR(1, "The slack is not positive definite after enlarging the bounds on y\n");
  ZOLT_CHECK(refresh_barrier(zolt));
  return 0;
}

/* A growth at a stop that y did not use (the iteration stopped again with
 * r > 0 and every |y_i| below the old bound) is taken back, so that the
 * outcome is that of the first stop: a penalty too small, not an
 * infeasible problem. */
static int take_back_unused_growth(ZOLT zolt, double from, int *taken) {
  int psd = 0;
  *taken = 0;
  double r = 0, ymax = 0;
  ZOLT_CHECK(ZOLTGetRR(zolt, &r));
  ZOLT_CHECK(ZOLTGetMaxYElement(zolt, &ymax));
  if (r == 0.0 || !(ymax < from)) return 0;
  ZOLT_CHECK(BoundYConeScaleBounds(zolt->lubounds, 1.0 / ZOLT_YBOX_GROWTH));
  ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psd));
  if (!psd) {
    ZOLT_CHECK(BoundYConeScaleBounds(zolt->lubounds, ZOLT_YBOX_GROWTH));
    ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psd));
    return 0;
  }
  zolt->yboundgrowths--;
  *taken = 1;
  ZOLTLog(2, "Take back the last enlargement of the bounds on y: |y_i| stayed below %4.2e\n", from);
  ZOLT_CHECK(refresh_barrier(zolt));
  return 0;
}

/* Moves the cones' dual slack back to the current y after a line search
 * that accepted no trial point, so the next Hessian is formed at y. */
static int restore_dual_slack(ZOLT zolt) {
  int psd = 0;
  ZOLT_CHECK(ZOLTSchurMatSetR(zolt->M, zolt->y.val[zolt->m + 1]));
  ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psd));
  return 0;
}

extern "C" int ZOLTInitializeVariables(ZOLT zolt) {
  double mu0, r, p, logdet, pot;
  int psdefinite = 0;
  ZOLT_VALID(zolt);
  mu0 = zolt->mu;
  logdet = zolt->logdet;
  /* Without a barrier term the barrier parameter, the potential and the
   * initial r would all be 0 and every direction a non-number. */
  if (!(zolt->np > 0)) ZOLT_ERROR(1, "No constraints: the conic dimension is %4.4e, nothing to solve\n", zolt->np);
  ZOLT_CHECK(ZOLTGetRR(zolt, &r));
  zolt->rho = zolt->np * zolt->rhon;
  if (r < 0) {
    ZOLT_CHECK(ZOLTGetPenalty(zolt, &p));
    r = 0.1 / (zolt->cnorm + 1);
    for (int tries = 0; tries < ZOLT_MAX_INITIAL_R_TRIES; tries++) {
      r *= 100;
      ZOLTLog(9, "Set Initial R0 %4.2e\n", r);
      ZOLT_CHECK(ZOLTSetRR(zolt, r));
      ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psdefinite));
      if (psdefinite) break;
      /* Also leaves on a non-number r (non-finite data norms). */
      if (!(r < ZOLT_MAX_INITIAL_R)) break;
    }
    if (psdefinite) {
      r *= zolt->np;
      if (zolt->cnorm > 0 && zolt->anorm > 0 && zolt->cnorm / zolt->anorm < 1) r /= zolt->cnorm / zolt->anorm;
      zolt->mutarget = r * p;
      if (mu0 < 0) mu0 = r * p;
      ZOLTLog(9, "Set Initial R0 %4.2e\n", r);
      ZOLT_CHECK(ZOLTSetRR(zolt, r));
      ZOLT_CHECK(ZOLTComputeObjective(zolt, zolt->y, &zolt->ddobj));
      ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psdefinite));
    } else if (mu0 < 0) {
      mu0 = r * p;
    }
  } else {
    ZOLT_CHECK(ZOLTComputeObjective(zolt, zolt->y, &zolt->ddobj));
    ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psdefinite));
    if (mu0 < 0) mu0 = (zolt->ppobj - zolt->ddobj) / zolt->rho;
  }
  ZOLT_CHECK(ZOLTComputeObjective(zolt, zolt->y, &zolt->ddobj));
  if (!psdefinite) {
    ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, ZOLT_INFEASIBLE_START));
  } else {
    ZOLT_CHECK(ZOLTComputeLogSDeterminant(zolt, &logdet));
    ZOLT_CHECK(ZOLTComputePotential(zolt, zolt->y, logdet, &pot));
    zolt->potential = pot;
  }
  ZOLT_CHECK(ZOLTSetY(zolt, 0.0, logdet, zolt->y));
  ZOLT_CHECK(ZOLTSaveYForX(zolt, zolt->xmaker[0].mu, 0.0));
  zolt->mu = mu0;
  zolt->pstep = 0;
  zolt->pnorm = 0;
  return 0;
}

namespace {
int cones_multiply(void *ctx, ZOLTVec x, ZOLTVec y) {
  ZOLT_CHECK(ZOLTHessianMultiplyAdd((ZOLT)ctx, x, y));
  return 0;
}

/* The settings of the solver's mode at its current gap and y. */
int mode_settings(ZOLT zolt, ZOLTVec x, double cgtol, ZOLTCGSettings *set) {
  double ymax = 0.0;
  if (zolt->solvemode == ZOLT_SOLVE_FACTORED) ZOLT_CHECK(ZOLTGetMaxYElement(zolt, &ymax));
  ZOLT_CHECK(ZOLTNewtonCGSettings(zolt, zolt->solvemode, x.dim, cgtol, zolt->rgap, ymax, set));
  return 0;
}
}  // namespace

extern "C" int ZOLTNewtonCGSettings(ZOLT zolt, int mode, int n, double cgtol, double rgap, double ymax,
                                    ZOLTCGSettings *set) {
  *set = ZOLTCGSettings{};
  set->tol = cgtol;
  switch (mode) {
    case ZOLT_SOLVE_MATRIX_FREE:
      set->op = ZOLT_CG_MATRIX_FREE;
      set->tol = cgtol * 1000;
      set->maxits = 5;
      set->multiply = cones_multiply;
      set->ctx = zolt;
      break;
    case ZOLT_SOLVE_STORED:
      set->op = ZOLT_CG_STORED;
      set->tol = cgtol * 100;
      set->maxits = (int)std::floor(std::sqrt((double)n)) + 10;
      if (set->maxits > 20) set->maxits = 20;
      break;
    case ZOLT_SOLVE_FACTORED:
      set->op = ZOLT_CG_FACTORED;
      set->maxits = ((ymax > 1e5 && rgap < 0.1) || rgap < 1e-5) ? 3 : 0;
      break;
    case ZOLT_SOLVE_FACTORED_REFINED:
      set->op = ZOLT_CG_FACTORED;
      set->maxits = 3;
      break;
    default: ZOLT_ERROR(1, "Unknown Newton solve mode %d\n", mode);
  }
  return 0;
}

extern "C" int ZOLTNewtonSolve(ZOLT zolt, ZOLTVec b, ZOLTVec x, double cgtol, int *success) {
  ZOLT_VALID(zolt);
  ZOLTCGSettings set;
  ZOLTEventBegin(&zolt->events, zolt->cgevent);
  int info = mode_settings(zolt, x, cgtol, &set);
  if (!info) info = ZOLTCGSolve(zolt->cg, zolt->M, &set, b, x, success);
  ZOLTEventEnd(&zolt->events, zolt->cgevent);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTNewtonSolve2(ZOLT zolt, ZOLTVec b1, ZOLTVec b2, ZOLTVec x1, ZOLTVec x2, double cgtol,
                                int *success1, int *success2) {
  ZOLT_VALID(zolt);
  ZOLTCGSettings set;
  ZOLTEventBegin(&zolt->events, zolt->cgevent);
  int info = mode_settings(zolt, x1, cgtol, &set);
  if (!info) info = ZOLTCGSolve2(zolt->cg, zolt->M, &set, b1, b2, x1, x2, success1, success2);
  ZOLTEventEnd(&zolt->events, zolt->cgevent);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTComputeDualStepDirections(ZOLT zolt) {
  double cgtol = 1e-7, ymax, shift;
  int recompute = 1, ok1 = 0, ok2 = 0, factored = 0;

  if (zolt->itk > 30 || zolt->rgap < 0.001 || zolt->m < 40) zolt->solvemode = ZOLT_SOLVE_FACTORED;
  ZOLT_CHECK(ZOLTGetMaxYElement(zolt, &ymax));

  if (zolt->solvemode == ZOLT_SOLVE_STORED) {
    ZOLTLog(9, "Compute Hessian\n");
    ZOLT_CHECK(ZOLTInvertS(zolt));
    ZOLT_CHECK(ZOLTComputeHessian(zolt, zolt->M, zolt->rhs1, zolt->rhs2));
    recompute = 0;
    ZOLTLog(9, "Apply CG\n");
    ZOLT_CHECK(ZOLTNewtonSolve(zolt, zolt->rhs1, zolt->dy1, cgtol, &ok1));
    if (ok1 == 1) ZOLT_CHECK(ZOLTNewtonSolve(zolt, zolt->rhs2, zolt->dy2, cgtol, &ok2));
    if (ok1 == 0 || ok2 == 0) zolt->solvemode = ZOLT_SOLVE_FACTORED;
  }

  if (zolt->solvemode == ZOLT_SOLVE_FACTORED) {
    ZOLTLog(9, "Factor Hessian\n");
    if (zolt->schurshift < 1e-12 || zolt->rgap < 0.1 || zolt->schurshift > 1e-6) {
      shift = zolt->schurshift;
    } else {
      shift = 1e-13;
    }
    if (recompute == 1) ZOLT_CHECK(ZOLTInvertS(zolt));
    for (int tries = 0; !factored; tries++) {
      if (shift * ymax > 1000 * zolt->ptol || tries >= ZOLT_MAX_SHIFT_RETRIES || !std::isfinite(shift)) {
        ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, ZOLT_BAD_SCHUR_MATRIX));
        break;
      }
      if (recompute == 1) ZOLT_CHECK(ZOLTComputeHessian(zolt, zolt->M, zolt->rhs1, zolt->rhs2));
      ZOLT_CHECK(ZOLTSchurMatShiftDiagonal(zolt->M, shift));
      ZOLT_CHECK(ZOLTSchurMatFactor(zolt->M, &factored));
      recompute = 1;
      if (!factored) shift = 4 * shift + 1e-13;
    }
    zolt->schurshift = shift;
    if (factored) {
      ZOLT_CHECK(ZOLTNewtonSolve2(zolt, zolt->rhs1, zolt->rhs2, zolt->dy1, zolt->dy2, cgtol, &ok1, &ok2));
    }
  }
  return 0;
}

extern "C" int ZOLTChooseBarrierParameter(ZOLT zolt, double mu, double *pstep, double *newmu) {
  double ps = *pstep, t, pn, c, nmu = mu;
  int psdefinite = 0;

  if (ps < 1) {
    ZOLT_CHECK(ZOLTComputePDY(zolt, mu, zolt->dy, &pn));
    ZOLT_CHECK(ZOLTComputeMaxStepLength(zolt, zolt->dy, ZOLT_DUAL, &t));
    ps = (t < 1) ? std::fmin(0.97 * t, 1.0) : 1.0;
    for (int k = 0;; k++) {
      /* ps halves from k = 2 on; the count also ends a non-number ps. */
      if ((k > 2 && ps < 1e-8) || k > ZOLT_MAX_PSTEP_TRIES) {
        ps = 0;
        break;
      }
      ZOLT_CHECK(ZOLTComputePY(zolt, ps, zolt->ytemp));
      ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->ytemp, ZOLT_PRIMAL, &psdefinite));
      if (psdefinite) break;
      ps *= (k <= 1) ? 0.97 : 0.5;
      ZOLTLog(2, "Reducing pstep: %8.8e\n", ps);
    }
    *pstep = ps;
    if (ps > zolt->xmaker[0].pstep || mu < 1e-8 * zolt->xmaker[0].mu) ZOLT_CHECK(ZOLTSaveYForX(zolt, mu, ps));
    if (ps == 0) {
      *newmu = mu;
      return 0;
    }
  } else {
    ps = 1;
  }

  /* A shortened step ps keeps its length here: the primal point at a
   * smaller mu' is y + ps pdy(mu') = (y + ps pdy(mu)) + t v with
   * v = -(ps s / mu) dy1 and mu' = mu / (t + 1). */
  ZOLT_CHECK(ZOLTComputePDY1(zolt, ps / mu, zolt->vrow));
  ZOLT_CHECK(ZOLTComputeMaxStepLength(zolt, zolt->vrow, ZOLT_PRIMAL, &t));
  t = std::fmin(0.97 * t, 1000.0);
  c = mu / (t + 1);
  ZOLTLog(6, "GOT X: Smallest Mu for feasible X: %4.4e \n", c);
  if (zolt->pstep == 1) {
    nmu = c;
  } else {
    nmu = (1 - ps) * zolt->mutarget + ps * c;
  }
  *newmu = std::fmax(nmu, zolt->mutarget / zolt->rhon);
  return 0;
}

extern "C" int ZOLTYStepLineSearch(ZOLT zolt, double mu, double step0, ZOLTVec dy) {
  double maxstep, p0, pot, logdet = zolt->logdet, step, delta;
  double pnorm = zolt->pnorm;
  int psdefinite = 0, accepted = 0;

  ZOLT_CHECK(ZOLTComputeMaxStepLength(zolt, dy, ZOLT_DUAL, &maxstep));
  ZOLT_CHECK(ZOLTComputePotential(zolt, zolt->y, zolt->logdet, &p0));
  delta = (pnorm < 0.5) ? 0.0 : 0.05;
  step = std::fmin(step0, 0.95 * maxstep);
  if (step * pnorm > zolt->maxtrustradius) step = zolt->maxtrustradius / pnorm;
  ZOLTLog(8, "Full Dual StepLength %4.4e, %4.4e\n", maxstep, step);

  for (int tries = 0; tries < 30 && !accepted; tries++) {
    ZOLT_CHECK(ZOLTComputeNewY(zolt, step, zolt->ytemp));
    ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->ytemp, ZOLT_DUAL, &psdefinite));
    if (psdefinite) {
      ZOLT_CHECK(ZOLTComputeLogSDeterminant(zolt, &logdet));
      ZOLT_CHECK(ZOLTComputePotential(zolt, zolt->ytemp, logdet, &pot));
      accepted = 1;
      if (pot > p0 - delta && step > 0.001 / pnorm) {
        ZOLTLog(2, "Not sufficient reduction. Reduce stepsize.  Trust Radius: %4.4e\n", step * pnorm);
        accepted = 0;
        step *= 0.3;
      }
    } else {
      step /= 3;
      ZOLTLog(2, "Dual Matrix not Positive Definite: Reduce step %4.4e", step);
    }
    if (!accepted && step * pnorm < 1e-8 && step < 1e-8) break;
  }
  if (accepted) {
    ZOLT_CHECK(ZOLTSetY(zolt, step, logdet, zolt->ytemp));
  } else {
    ZOLT_CHECK(restore_dual_slack(zolt));
    ZOLT_CHECK(ZOLTSetY(zolt, 0.0, zolt->logdet, zolt->y));
  }
  return 0;
}

extern "C" int ZOLTYStepLineSearch2(ZOLT zolt, double mu, double step0, ZOLTVec dy) {
  double maxstep, b0, bval, logdet = zolt->logdet, step, g, c;
  double pnorm = zolt->pnorm;
  int psdefinite = 0, accepted = 0;

  ZOLT_CHECK(ZOLTComputeMaxStepLength(zolt, dy, ZOLT_DUAL, &maxstep));
  ZOLT_CHECK(ZOLTComputePotential2(zolt, zolt->y, mu, zolt->logdet, &b0));
  ZOLT_CHECK(ZOLTVecDot(zolt->rhs, dy, &g));
  step = std::fmin(step0, 0.95 * maxstep);
  if (step * pnorm > zolt->maxtrustradius) step = zolt->maxtrustradius / pnorm;
  ZOLTLog(8, "Full Dual StepLength %4.4e, %4.4e\n", maxstep, step);

  for (int tries = 0; tries < 10 && !accepted && step >= 1e-6; tries++) {
    ZOLT_CHECK(ZOLTComputeNewY(zolt, step, zolt->ytemp));
    ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->ytemp, ZOLT_DUAL, &psdefinite));
    if (psdefinite) {
      ZOLT_CHECK(ZOLTComputeLogSDeterminant(zolt, &logdet));
      ZOLT_CHECK(ZOLTComputePotential2(zolt, zolt->ytemp, mu, logdet, &bval));
      c = 2 * (g * step + bval - b0) / (step * step);
      accepted = 1;
      if (bval > b0 - 0.1 * step * g) {
        ZOLTLog(2, "Not sufficient reduction. Reduce stepsize.  Step:: %4.4e\n", step);
        accepted = 0;
        if (0 < g / c && g / c < step) {
          step = g / c;
        } else {
          step /= 2;
        }
      }
    } else {
      step /= 2;
      ZOLTLog(2, "Dual Matrix not Positive Definite: Reduce step %4.4e", step);
    }
  }
  if (accepted && step >= 1e-6) {
    ZOLT_CHECK(ZOLTSetY(zolt, step, logdet, zolt->ytemp));
  } else {
    ZOLT_CHECK(restore_dual_slack(zolt));
    ZOLT_CHECK(ZOLTSetY(zolt, 0.0, zolt->logdet, zolt->y));
  }
  return 0;
}

extern "C" int ZOLTResetY0(ZOLT zolt) {
  double r, p, logdet = zolt->logdet, pn;
  int psdefinite = 0;
  ZOLT_CHECK(ZOLTComputeDY(zolt, zolt->mu, zolt->dy, &pn));
  zolt->pnorm = pn;
  ZOLT_CHECK(ZOLTVecCopy(zolt->y0, zolt->y));
  ZOLT_CHECK(ZOLTGetRR(zolt, &r));
  r = std::fmax(1e4 * r, 1e12);
  ZOLT_CHECK(ZOLTSetRR(zolt, r));
  ZOLT_CHECK(ZOLTSchurMatSetR(zolt->M, -r));
  ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->y, ZOLT_DUAL, &psdefinite));
  if (psdefinite) ZOLT_CHECK(ZOLTComputeLogSDeterminant(zolt, &logdet));
  ZOLT_CHECK(ZOLTSetY(zolt, 1.0, logdet, zolt->y));
  ZOLT_CHECK(ZOLTGetPenalty(zolt, &p));
  zolt->mu = zolt->mutarget = std::fabs(p * r);
  zolt->r0given = 1;
  ZOLTLog(2, "Restart algorithm\n");
  return 0;
}

extern "C" int ZOLTSolveDynmaicRho(ZOLT zolt) {
  double newmu, pn, r, e, f;
  int reason = 0, psdefinite = 0, ok = 0;
  double np, grownfrom = 0.0; /* the bound before a growth at a stop, on trial */

  ZOLT_VALID(zolt);
  ZOLT_CHECK(ZOLTVecCopy(zolt->y, zolt->y0));
  /* In long: maxiter + 1 overflows an int for the largest limit. */
  for (zolt->itk = 0; (long)zolt->itk <= (long)zolt->maxiter + 1; zolt->itk++) {
    ZOLT_CHECK(ZOLTCheckConvergence(zolt, &reason));
    if (reason != ZOLT_CONTINUE) {
      /* A stop of the penalized iteration with y at the default box: the
       * box may be what keeps r from 0, so it grows and the iteration goes on. */
      int grown = 0, taken = 0;
      if (grownfrom > 0.0) ZOLT_CHECK(take_back_unused_growth(zolt, grownfrom, &taken));
      if (!taken && (reason == ZOLT_CONVERGED || reason == ZOLT_SMALL_STEPS) && zolt->soltype != ZOLT_UNBOUNDED)
        ZOLT_CHECK(grow_default_ybounds(zolt, 1, &grown, &grownfrom));
      if (!grown) return 0;
      ZOLT_CHECK(ZOLTSetConvergenceFlag(zolt, ZOLT_CONTINUE));
    }

    ZOLT_CHECK(ZOLTComputeDualStepDirections(zolt));
    if (zolt->reason == ZOLT_BAD_SCHUR_MATRIX) continue;
    np = zolt->np;

    /* Predictor: a full primal step decides whether X exists at this mu. */
    ZOLT_CHECK(ZOLTComputePDY(zolt, zolt->mu, zolt->dy, &zolt->pnorm));
    ZOLTEventBegin(&zolt->events, zolt->pstepevent);
    ZOLT_CHECK(ZOLTComputePY(zolt, 1.0, zolt->ytemp));
    ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->ytemp, ZOLT_PRIMAL, &psdefinite));
    if (psdefinite) {
      zolt->pstep = 1.0;
      ZOLT_CHECK(ZOLTSaveYForX(zolt, zolt->mu, 1.0));
    } else {
      zolt->pstep = 0.0;
    }
    if (zolt->fixedrho == 0) {
      ZOLT_CHECK(ZOLTChooseBarrierParameter(zolt, zolt->mu, &zolt->pstep, &newmu));
      zolt->rho = (zolt->ppobj - zolt->ddobj) / newmu;
    } else {
      zolt->rho = zolt->rhon * np;
      newmu = (zolt->ppobj - zolt->ddobj) / zolt->rho;
      zolt->pstep = 0.5;
    }
    ZOLTEventEnd(&zolt->events, zolt->pstepevent);
    ZOLTLog(6,
            "Current mu=%4.8e, Target X with mu=%4.8e, Rho: %8.4e, Primal Step Length: %4.8f, pnorm: %4.8e\n",
            zolt->mutarget, newmu, zolt->rho / np, zolt->pstep, zolt->pnorm);

    /* Dual step on the potential function. */
    ZOLTEventBegin(&zolt->events, zolt->dstepevent);
    ZOLT_CHECK(ZOLTComputeDY(zolt, newmu, zolt->dy, &zolt->pnorm));
    if (zolt->pnorm < 0.1) {
      newmu /= 10;
      ZOLT_CHECK(ZOLTComputeDY(zolt, newmu, zolt->dy, &zolt->pnorm));
    }
    ZOLT_CHECK(ZOLTYStepLineSearch(zolt, newmu, 1.0, zolt->dy));
    ZOLTEventEnd(&zolt->events, zolt->dstepevent);

    /* Corrector steps with the same Schur matrix and fresh gradients. */
    int ncorr = zolt->reuse, done = 0;
    if (zolt->dstep < 1 && zolt->rgap < 1e-5) ncorr = 0;
    if (zolt->dstep < 1e-13) ncorr = 0;
    if (zolt->rgap < 1e-6) ncorr = 0;
    for (int k = 0; k < ncorr; k++) {
      if (k >= 1 && zolt->pnorm < 0.1) break;
      if (k >= 1 && zolt->dstep < 1e-4) break;
      if (zolt->rzeroflag) break;
      ZOLTEventBegin(&zolt->events, zolt->corrstepevent);
      ZOLTLog(2, "Reuse Matrix %d: Ddobj: %12.8e, Pnorm: %4.2f, Step: %4.2f\n", k, zolt->ddobj, zolt->pnorm,
              zolt->dstep);
      ZOLT_CHECK(ZOLTInvertS(zolt));
      ZOLT_CHECK(ZOLTComputeG(zolt, zolt->vrow, zolt->rhs1, zolt->rhs2));
      if (zolt->solvemode == ZOLT_SOLVE_STORED || zolt->solvemode == ZOLT_SOLVE_FACTORED) {
        ZOLT_CHECK(ZOLTNewtonSolve(zolt, zolt->rhs2, zolt->dy2, 1e-6, &ok));
      }
      ZOLT_CHECK(ZOLTVecDot(zolt->b, zolt->dy1, &e));
      ZOLT_CHECK(ZOLTVecDot(zolt->b, zolt->dy2, &f));
      if (e > 0 && f > 0) newmu = std::fmin(newmu, (e / f) * zolt->schurmu);
      newmu = newmu * np / (np + std::sqrt(np));
      ZOLT_CHECK(ZOLTComputeDY(zolt, newmu, zolt->dy, &pn));
      if (pn <= 0) {
        ZOLTEventEnd(&zolt->events, zolt->corrstepevent);
        break;
      }
      zolt->pnorm = pn;
      ZOLT_CHECK(ZOLTYStepLineSearch2(zolt, newmu, zolt->dstep, zolt->dy));
      done++;
      ZOLTEventEnd(&zolt->events, zolt->corrstepevent);
    }
    if (done > 0) zolt->dstep = 1.0;

    zolt->mu = std::fmin(newmu, zolt->mutarget);
    ZOLT_CHECK(ZOLTGetRR(zolt, &r));
    if (zolt->itk == 0 && zolt->xmaker[0].pstep < 1 && r > 0 && zolt->pstep < 1 && zolt->r0given == 0) {
      ZOLT_CHECK(ZOLTResetY0(zolt));
    }
    /* A growth with r = 0 is kept: no growth at a stop is on trial after it. */
    int grown = 0;
    ZOLT_CHECK(grow_default_ybounds(zolt, 0, &grown, &grownfrom));
    if (grown) grownfrom = 0.0;
  }
  return 0;
}
