/* The kernels of the dual-scaling iteration: right-hand side and step
 * directions for a barrier parameter, the proximity measure, the gap
 * estimate, the two potential functions, trial points, acceptance of a new
 * iterate and the test for an unbounded dual objective.  None allocates. */
#include <cmath>

#include "dualalg.h"
#include "zoltsolver.h"

// The product runs over the whole vectors, element m+1 (-r) included, so the value is that of the
// penalized problem. *obj is left untouched when the product is NaN.
extern "C" int ZOLTComputeObjective(ZOLT zolt, ZOLTVec y, double *obj) {
  double v;
  ZOLT_CHECK(ZOLTVecDot(y, zolt->b, &v));
  if (std::isnan(v)) {
    ZOLT_TRACE();
    return 1;
  }
  *obj = v;
  return 0;
}

/* v := (s / mu) rhs1 - sign(mu) rhs2, s the barrier parameter of M. */
extern "C" int ZOLTComputeRHS(ZOLT zolt, double mu, ZOLTVec v) {
  double s = zolt->schurmu;
  // With s = 1, mu = 0.5 gives 2 rhs1 - rhs2 and mu = -0.5 gives -2 rhs1 + rhs2: the sign of mu
  // flips the whole vector. mu must not be 0.
  ZOLT_CHECK(ZOLTVecWAXPBY(v, s / mu, zolt->rhs1, -mu / std::fabs(mu), zolt->rhs2));
  return 0;
}

// For a d that solves M d = rhs, this is sqrt(d'Md / s). It overwrites zolt->rhs. A negative
// quotient is returned as it is, without the root, so callers can recognise it by its sign: 4
// gives 2, -0.01 stays -0.01.
extern "C" int ZOLTComputePNorm(ZOLT zolt, double mu, ZOLTVec d, double *pnorm) {
  double p, pn;
  ZOLT_CHECK(ZOLTComputeRHS(zolt, mu, zolt->rhs));
  ZOLT_CHECK(ZOLTVecDot(zolt->rhs, d, &p));
  p /= zolt->schurmu;
  if (p >= 0) {
    pn = std::sqrt(p);
  } else {
    ZOLTLog(2, "Problem with PNORM: %4.4e is not positive.\n", p);
    pn = p;
  }
  if (std::isnan(pn)) ZOLT_ERROR(1, "Problem with PNORM: %4.4e is not positive.\n", p);
  *pnorm = pn;
  return 0;
}

extern "C" int ZOLTComputeDY(ZOLT zolt, double mu, ZOLTVec dy, double *pnorm) {
  double pn;
  ZOLT_CHECK(ZOLTComputeRHS(zolt, mu, zolt->rhs));
  // Combining the two stored solutions solves M dy = rhs for mu > 0 without another linear solve,
  // so dy1 and dy2 must belong to the current M and schurmu.
  ZOLT_CHECK(ZOLTVecWAXPBY(dy, std::fabs(zolt->schurmu / mu), zolt->dy1, -1.0, zolt->dy2));
  ZOLT_CHECK(ZOLTComputePNorm(zolt, mu, dy, &pn));
  if (pn < 0) ZOLTLog(2, "Problem with PNORM: %4.4e < 0 \n", pn);
  *pnorm = pn;
  return 0;
}

extern "C" int ZOLTComputePDY(ZOLT zolt, double mu, ZOLTVec pdy, double *pnorm) {
  double pn;
  ZOLT_CHECK(ZOLTComputeRHS(zolt, mu, zolt->rhs));
  // The negative of the direction in ZOLTComputeDY; it matches the right-hand side that a negative
  // mu produces.
  ZOLT_CHECK(ZOLTVecWAXPBY(pdy, -std::fabs(zolt->schurmu / mu), zolt->dy1, 1.0, zolt->dy2));
  ZOLT_CHECK(ZOLTComputePNorm(zolt, mu, pdy, &pn));
  if (pn < 0) ZOLTLog(2, "Problem with PNORM: %4.4e < 0 \n", pn);
  *pnorm = pn;
  return 0;
}

extern "C" int ZOLTComputePDY1(ZOLT zolt, double x, ZOLTVec v) {
  ZOLT_CHECK(ZOLTVecScaleCopy(zolt->dy1, -std::fabs(x * zolt->schurmu), v));
  return 0;
}

/* ynew := y + step dy, with r stopped at 0 and the fixed variables kept. */
extern "C" int ZOLTComputeNewY(ZOLT zolt, double step, ZOLTVec ynew) {
  int m = zolt->m;
  ZOLT_CHECK(ZOLTVecWAXPY(ynew, step, zolt->dy, zolt->y));
  double t = ynew.val[m + 1];
  if (t >= 0) t = 0;
  // M receives the clipped value, so it agrees with the element stored in ynew.
  ZOLT_CHECK(ZOLTSchurMatSetR(zolt->M, t));
  ynew.val[m + 1] = t;
  ZOLT_CHECK(ZOLTApplyFixedVariables(zolt->M, ynew));
  return 0;
}

// Unlike ZOLTComputeNewY, this neither stops r at 0 nor passes it to M.
extern "C" int ZOLTComputePY(ZOLT zolt, double step, ZOLTVec ynew) {
  ZOLT_CHECK(ZOLTVecWAXPY(ynew, step, zolt->dy, zolt->y));
  ZOLT_CHECK(ZOLTApplyFixedVariables(zolt->M, ynew));
  return 0;
}

// Leaves the direction for mu in zolt->dy and its right-hand side in zolt->rhs.
extern "C" int ZOLTComputeDualityGap(ZOLT zolt, double mu, double *gap) {
  double pn, e, g;
  ZOLT_CHECK(ZOLTComputeDY(zolt, mu, zolt->dy, &pn));
  ZOLT_CHECK(ZOLTVecDot(zolt->dy, zolt->rhs2, &e));
  // With mu = 0.1, schurmu = 1, np = 20 and e = -5 the gap is 0.1 * 15 = 1.5. At e = -20 or below
  // it is reported as 0.
  g = mu * (e / zolt->schurmu + zolt->np);
  if (g <= 0) {
    ZOLTLog(2, "GAP :%4.4e<0: Problem\n", g);
  } else {
    ZOLTLog(2, "Duality Gap: %12.8e, Update primal objective: %12.8e\n", g, g + zolt->ddobj);
  }
  *gap = g > 0 ? g : 0.0;
  return 0;
}

extern "C" int ZOLTComputePotential(ZOLT zolt, ZOLTVec y, double logdet, double *potential) {
  double obj, g, pot;
  ZOLT_CHECK(ZOLTComputeObjective(zolt, y, &obj));
  g = zolt->ppobj - obj;
  /* A point whose objective reaches the upper bound must never look better. */
  if (g > 0) {
    pot = zolt->rho * std::log(g) - logdet;
  } else {
    // One above the current potential, since the logarithm has no value here.
    pot = zolt->potential + 1;
  }
  ZOLTLog(9, "Gap: %4.4e, Log Determinant: %4.4e, Log Gap: %4.4e\n", g, logdet, std::log(g));
  *potential = pot;
  return 0;
}

// Uses mu in place of the upper bound ppobj, so a change of ppobj does not shift its values. For
// positive mu and schurmu, a larger b'y or logdet lowers it.
extern "C" int ZOLTComputePotential2(ZOLT zolt, ZOLTVec y, double mu, double logdet, double *value) {
  double obj;
  ZOLT_CHECK(ZOLTComputeObjective(zolt, y, &obj));
  *value = -(logdet + obj / mu) * zolt->schurmu;
  return 0;
}

extern "C" int ZOLTSetY(ZOLT zolt, double step, double logdet, ZOLTVec ynew) {
  int m = zolt->m;
  double pot;
  // Set only on the step that brings r to 0; it must precede the copy, after which the old r is
  // gone.
  zolt->rzeroflag = (ynew.val[m + 1] == 0 && zolt->y.val[m + 1] != 0) ? 1 : 0;
  ZOLT_CHECK(ZOLTVecCopy(ynew, zolt->y));
  ZOLT_CHECK(ZOLTComputeObjective(zolt, zolt->y, &zolt->ddobj));
  if (zolt->ddobj >= zolt->ppobj) {
    // mutarget still belongs to the previous iterate. With ddobj = 10, mutarget = 0.1 and np = 5
    // the bound becomes 11, which puts the gap back above 0.
    zolt->ppobj = zolt->ddobj + 2.0 * zolt->mutarget * zolt->np;
    ZOLTLog(2, "Primal Objective Not Right.  Assigned: %8.8e\n", zolt->ppobj);
  }
  // Takes r's term out: ddobj = 7, y[m+1] = -0.5 and b[m+1] = 4 give 9.
  zolt->dobj = zolt->ddobj - zolt->y.val[m + 1] * zolt->b.val[m + 1];
  ZOLTLog(2, "Duality Gap: %4.4e, Potential: %4.4e \n", zolt->dualitygap, zolt->potential);
  zolt->dualitygap = zolt->ppobj - zolt->ddobj;
  zolt->mutarget = zolt->dualitygap / zolt->np;
  zolt->dstep = step;
  zolt->logdet = logdet;
  // Needs the ppobj settled above, because the potential takes the logarithm of ppobj - b'y.
  ZOLT_CHECK(ZOLTComputePotential(zolt, zolt->y, logdet, &pot));
  zolt->potential = pot;
  ZOLTLog(2, "Duality Gap: %4.4e, Potential: %4.4e \n", zolt->dualitygap, zolt->potential);
  return 0;
}

// Changes only the element of y; M keeps the r it was last given.
extern "C" int ZOLTSetRR(ZOLT zolt, double r) {
  ZOLT_VALID(zolt);
  zolt->y.val[zolt->m + 1] = -r;
  return 0;
}

extern "C" int ZOLTGetRR(ZOLT zolt, double *r) {
  ZOLT_VALID(zolt);
  double v = -zolt->y.val[zolt->m + 1];
  *r = (v == 0) ? 0.0 : v;
  return 0;
}

/* A direction -dy2 that increases b'y and keeps every slack positive
 * definite without C is a ray along which the dual objective is unbounded. */
extern "C" int ZOLTCheckForUnboundedObjective(ZOLT zolt, int *unbounded) {
  double h;
  int psd = 0;
  *unbounded = 0;
  ZOLT_CHECK(ZOLTVecDot(zolt->b, zolt->dy2, &h));
  // b'(-dy2) = -h, so h must be negative; the negated test also leaves on NaN.
  if (!(h < 0)) return 0;
  ZOLT_CHECK(ZOLTVecScaleCopy(zolt->dy2, -1.0, zolt->ytemp));
  ZOLT_CHECK(ZOLTComputeSS(zolt, zolt->ytemp, ZOLT_PRIMAL, &psd));
  if (!psd) return 0;
  // From here the ray replaces the iterate in y.
  ZOLT_CHECK(ZOLTVecCopy(zolt->ytemp, zolt->y));
  ZOLT_CHECK(ZOLTSaveYForX(zolt, 1.0e-12, 1.0));
  ZOLT_CHECK(ZOLTComputeObjective(zolt, zolt->y, &zolt->ddobj));
  // Comes last, so the saved point and ddobj (equal to -h) belong to the ray at its original
  // length.
  ZOLT_CHECK(ZOLTVecNormalize(zolt->y));
  *unbounded = 1;
  return 0;
}
