/* What a result is worth.  The six DIMACS error measures of the user's
 * problem are recomputed from the data, the returned y and the cones' X; the
 * outcome is decided from them and the tolerances in force, and the
 * infeasibility classifications are checked against rays recomputed from the
 * data.  The stop reason of the iteration stays as it was: the outcome is the
 * layer on top of it. */
#include <cmath>

#include "dualalg.h"
#include "zoltsolver.h"

namespace {

/* The gap measures are compared with this multiple of the gap tolerance:
 * the iteration's gap is an estimate from the saved point, the measured
 * one comes from the X actually built. */
constexpr double kGapFactor = 10.0;
/* The solver's own box counts as active once |y_i| reaches this share of it. */
constexpr double kBoundActiveShare = 0.99;
/* The dual ray's slack change in each block's own scale is held to this
 * multiple of the tolerance. */
constexpr double kOwnScaleFactor = 100.0;

struct Measures {
  double err[6];
  double pobj, dobj;
  double bnorm, cnorm;
  double ax0;        /* C . X alone */
  double axnorm;     /* ||A(X)|| without b, rows of fixed variables left out */
  double axrow;      /* the root mean square of |A_i . X| / ||A_i|| over the same rows */
  double xmin;       /* lambda_min(X), 0 when positive semidefinite */
  int complete;
};

/* v[0] := c0 (-1 puts C into the cones' slack, 0 leaves it out, as for a
 * direction), v[1..m] := y, v[m+1] := 0 (no r). */
void user_point(ZOLTVec v, const double *y, int m, double c0) {
  v.val[0] = c0;
  for (int i = 1; i <= m; i++) v.val[i] = y[i - 1];
  v.val[m + 1] = 0.0;
}

/* rown2 holds ||A_i||^2 in element i (ZOLTComputeANorm2); without it the
 * rows' mean square axrow is left 0 (only the primal ray test reads it). */
int measure(ZOLT zolt, const double *y, Measures *out, ZOLTVec v, ZOLTVec ax, const double *rown2) {
  const int m = zolt->m;
  double e[5];
  int complete = 0;
  user_point(v, y, m, -1.0);
  ZOLT_CHECK(ZOLTComputeConeErrors(zolt, v, ax, e, &complete));
  const ZOLTFixedVariables &fv = zolt->M.info->fixedvars;
  double b2 = 0.0, by = 0.0, res2 = 0.0, a2 = 0.0, fix2 = 0.0, arow2 = 0.0;
  int rows = 0;
  for (int i = 1; i <= m; i++) {
    b2 += zolt->b.val[i] * zolt->b.val[i];
    by += zolt->b.val[i] * y[i - 1];
  }
  const double constant = -zolt->b.val[0];
  double pobj = ax.val[0] + constant;
  /* A fixed variable's row is met by its free multiplier, which adds
   * value * (b_i - A_i . X) to the primal objective. */
  for (int k = 0; k < fv.count; k++) {
    const int i = fv.index[k];
    const double t = ax.val[i] - zolt->b.val[i];
    pobj -= t * fv.value[k];
    const double d = y[i - 1] - fv.value[k];
    fix2 += d * d;
    ax.val[i] = zolt->b.val[i]; /* residual 0 below */
  }
  for (int i = 1; i <= m; i++) {
    int fixed = 0;
    for (int k = 0; k < fv.count && !fixed; k++) fixed = (fv.index[k] == i);
    const double r = ax.val[i] - zolt->b.val[i];
    res2 += r * r;
    if (!fixed) a2 += ax.val[i] * ax.val[i];
    if (!fixed && rown2 && rown2[i] > 0) {
      arow2 += ax.val[i] * ax.val[i] / rown2[i];
      rows++;
    }
  }
  const double dobj = by + constant;
  out->bnorm = std::sqrt(b2);
  out->cnorm = std::sqrt(e[3]);
  out->pobj = pobj;
  out->dobj = dobj;
  out->ax0 = ax.val[0];
  out->axnorm = std::sqrt(a2);
  out->axrow = rows > 0 ? std::sqrt(arow2 / rows) : 0.0;
  out->xmin = e[0];
  out->complete = complete;
  const double pd = 1.0 + std::fabs(pobj) + std::fabs(dobj);
  out->err[0] = std::sqrt(res2) / (1.0 + out->bnorm);
  out->err[1] = std::fmax(0.0, -e[0]) / (1.0 + out->bnorm);
  out->err[2] = std::sqrt(fix2) / (1.0 + out->cnorm);
  out->err[3] = std::fmax(0.0, -e[1]) / (1.0 + out->cnorm);
  out->err[4] = (pobj - dobj) / pd;
  out->err[5] = e[2] / pd;
  if (std::isnan(e[0]) || std::isnan(e[1])) out->complete = 0;
  for (double x : out->err)
    if (!std::isfinite(x)) out->complete = 0;
  return 0;
}

/* Violation of a dual ray d, scaled to b'd = ||b||: the largest negative
 * eigenvalue of the slack change -sum d_i A_i over all blocks and the
 * change of the fixed variables, relative to the size of the data; +inf
 * unless b'd is clearly positive.  Scaling by b'd, not by ||d||, keeps a
 * long direction nearly orthogonal to b from passing for a ray: where X
 * has no interior (an equipartition row J . X = 0), y drifts along such a
 * direction while b'y stays bounded. */
int dual_ray_violation(ZOLT zolt, const double *d, ZOLTVec v, ZOLTVec ax, const double *rown2, double *viol) {
  const int m = zolt->m;
  double bd = 0.0, dd = 0.0, bb = 0.0, e[5];
  int complete = 0;
  *viol = INFINITY;
  for (int i = 1; i <= m; i++) {
    bd += zolt->b.val[i] * d[i - 1];
    dd += d[i - 1] * d[i - 1];
    bb += zolt->b.val[i] * zolt->b.val[i];
  }
  const double dn = std::sqrt(dd);
  if (!(dn > 0) || !std::isfinite(dn) || !(bd > zolt->rtol * std::sqrt(bb) * dn)) return 0;
  user_point(v, d, m, 0.0);
  for (int i = 1; i <= m; i++) v.val[i] /= dn;
  ZOLT_CHECK(ZOLTComputeConeErrors(zolt, v, ax, e, &complete));
  if (!complete || std::isnan(e[1]) || std::isnan(e[4])) return 0;
  /* The slack change against the size of the data, whatever its scale
   * (over 1 + anorm, data of size 1e-8 let any d with b'd > 0 pass); the
   * fixed variables' change as before, a share of the unit direction. */
  double w = std::fmax(0.0, -e[1]) / (zolt->anorm > 0 ? zolt->anorm : 1.0);
  const ZOLTFixedVariables &fv = zolt->M.info->fixedvars;
  for (int k = 0; k < fv.count; k++) w = std::fmax(w, std::fabs(v.val[fv.index[k]]) / (1.0 + zolt->anorm));
  *viol = w * (std::sqrt(bb) * dn / bd);
  /* The same row by row, so that rows of very different scales count
   * alike: the slack change against sum |d_i| ||A_i|| (the least relative
   * change of the A_i that makes it positive semidefinite) over the margin
   * of b'd against sum |d_i b_i|.  Measured over the norm of all the data,
   * a row of size 1e-4 beside one of 1e5 passed for a ray with its own
   * slack change far from semidefinite. */
  double da = 0.0, db = 0.0;
  for (int i = 1; i <= m; i++) {
    da += std::fabs(d[i - 1]) * std::sqrt(rown2[i]);
    db += std::fabs(d[i - 1] * zolt->b.val[i]);
  }
  /* e[1] is of the unit direction d / ||d||. */
  if (da > 0) *viol = std::fmax(*viol, std::fmax(0.0, -e[1]) * dn / da * (db / bd));
  /* And block by block in each block's own scale (e[4]: the slack change
   * after a diagonal congruence from the block's data, over the same
   * congruence of sum |d_i| |A_i|): under a diagonal congruence of a block
   * (rows and columns from 1e-3 to 1e3) changes clearly indefinite in that
   * block's scale (mostly -1e-2 ... -1 in this measure) were semidefinite
   * to 1e-11 of the norms above.  The test only rejects such changes: rays
   * of infeasible problems came to 1e-6, one to 1.3e-5, and the other tests
   * hold them to the tolerance. */
  if (std::isfinite(e[4])) *viol = std::fmax(*viol, std::fmax(0.0, -e[4]) * (db / bd) / kOwnScaleFactor);
  return 0;
}

/* The largest |y_i| as a share of the solver's own box; 0 when the user set
 * the bounds or the box is off. */
int default_box_share(ZOLT zolt, const double *y, double *share) {
  int user = 0;
  double lower = 0, upper = 0;
  *share = 0.0;
  ZOLT_CHECK(BoundYConeIsUserSet(zolt->lubounds, &user));
  ZOLT_CHECK(ZOLTGetYBounds(zolt, &lower, &upper));
  if (user || (lower == 0 && upper == 0)) return 0;
  for (int i = 0; i < zolt->m; i++) {
    if (y[i] > 0 && upper > 0) *share = std::fmax(*share, y[i] / upper);
    if (y[i] < 0 && lower < 0) *share = std::fmax(*share, y[i] / lower);
  }
  return 0;
}

/* How far the measures are from their tolerances (<= 1: all within). */
double worst_ratio(const Measures &me, double ptol, double rtol, double gtol) {
  if (!me.complete) return INFINITY;
  return std::fmax(std::fmax(std::fmax(me.err[0], me.err[1]) / ptol, std::fmax(me.err[2], me.err[3]) / rtol),
                   std::fmax(std::fabs(me.err[4]), std::fabs(me.err[5])) / gtol);
}

int certify(ZOLT zolt, ZOLTVec v, ZOLTVec ax, double *y, double *ycur, double *ray, ZOLTVec rowsq) {
  const int m = zolt->m;
  Measures me, mecur;
  double r = 0, s = 1, gaptol = 0, ptol = zolt->ptol, rtol = zolt->rtol, share = 0;
  ZOLT_CHECK(ZOLTGetR(zolt, &r));
  ZOLT_CHECK(ZOLTGetScale(zolt, &s));
  ZOLT_CHECK(ZOLTGetGapTolerance(zolt, &gaptol));
  const double gtol = kGapFactor * gaptol;
  /* The iteration's own stop reason: the X computation sets -9 when it has
   * to fall back on a backup point. */
  const int reason = zolt->iterreason;
  /* ||A_i||^2 into element i, for the rays' tests row by row. */
  ZOLT_CHECK(ZOLTVecZero(rowsq));
  ZOLT_CHECK(ZOLTComputeANorm2(zolt, rowsq));
  const double *rown2 = rowsq.val;

  /* The returned y: the saved point X was built from, or the iteration's
   * last point, which often has the better objective (the point is saved
   * only at a successful primal step).  The one whose measures are better
   * is returned, and the dual objective reported is its b'y. */
  ZOLTVec saved = (zolt->xmaker[0].y.dim == m + 2) ? zolt->xmaker[0].y : zolt->y;
  for (int i = 0; i < m; i++) {
    y[i] = saved.val[i + 1] / s;
    ycur[i] = zolt->y.val[i + 1] / s;
  }
  ZOLT_CHECK(measure(zolt, y, &me, v, ax, rown2));
  ZOLT_CHECK(measure(zolt, ycur, &mecur, v, ax, rown2));
  ZOLTVec chosen = saved;
  if (worst_ratio(mecur, ptol, rtol, gtol) < worst_ratio(me, ptol, rtol, gtol)) {
    me = mecur;
    chosen = zolt->y;
    for (int i = 0; i < m; i++) y[i] = ycur[i];
  }
  ZOLT_CHECK(ZOLTVecCopy(chosen, zolt->yresult));
  zolt->haveresult = 1;
  r = -chosen.val[m + 1] / s; /* r of the returned point */
  if (me.complete) zolt->dobj = s * me.dobj;
  for (int k = 0; k < 6; k++) zolt->dimacs[k] = me.complete ? me.err[k] : NAN;
  ZOLT_CHECK(default_box_share(zolt, y, &share));

  int optimal = me.complete && worst_ratio(me, ptol, rtol, gtol) <= 1.0;
  int boxactive = share >= kBoundActiveShare;

  /* Rays: a dual one (b'd > 0 with a positive semidefinite slack change)
   * proves the primal infeasible; a primal one (C . X < 0, A(X) = 0, X
   * positive semidefinite) proves the dual infeasible. */
  double dviol = INFINITY;
  int best = 0;
  /* A ray of the primal cannot stand beside an X that the measures find
   * primal feasible (to the tolerance of an optimum), nor one of the dual
   * beside a dual feasible y: on data of very different scales the rays'
   * relative tests passed where the other side was solved. */
  const int xfeasible = me.complete && me.err[0] <= ptol && me.err[1] <= ptol;
  const int yfeasible = me.complete && me.err[2] <= rtol && me.err[3] <= rtol;
  if (!optimal && me.complete && !xfeasible) {
    /* Besides the returned y: the iteration's current point (the
     * normalised ray after its unbounded test), and its displacement from
     * the start, which points along the ray of a run that drifted off. */
    for (int i = 0; i < m; i++) ray[i] = (zolt->y.val[i + 1] - zolt->y0.val[i + 1]) / s;
    const double *cand[3] = {y, ycur, ray};
    for (int k = 0; k < 3; k++) {
      double w = INFINITY;
      ZOLT_CHECK(dual_ray_violation(zolt, cand[k], v, ax, rown2, &w));
      if (w < dviol) {
        dviol = w;
        best = k;
      }
    }
  }
  const int dualray = dviol <= rtol;
  /* X as a ray: C . X is clearly negative relative to the size of X (its
   * trace bounds its norm), and per unit of that objective decrease A(X)
   * vanishes (relative to the data) and X is positive semidefinite, to the
   * tolerance of a dual ray.  Scaling by the decrease, not by the size of
   * X, keeps a large X of an early penalized iterate (A(X) far from b, but
   * small beside X: control2 stopped after 7 iterations) from passing for
   * a ray. */
  const double xsize = std::fmax(zolt->tracex, 0.0);
  const double gain = me.cnorm > 0 ? -me.ax0 / me.cnorm : 0.0;
  /* Row by row as well (the mean square of |A_i . X| / ||A_i||, the same
   * as the test above when the rows are of one size), so that a row of
   * small scale is not hidden beside large ones. */
  const int primalray = !optimal && me.complete && !yfeasible && xsize > 0 && gain > ptol * xsize &&
                        me.axnorm <= rtol * zolt->anorm * gain && me.axrow <= rtol * gain &&
                        std::fmax(0.0, -me.xmin) <= rtol * gain;

  ZOLTOutcome outcome;
  if (reason == ZOLT_INFEASIBLE_START) {
    outcome = ZOLT_OUTCOME_FAILED;
  } else if (optimal && !boxactive) {
    outcome = ZOLT_OUTCOME_OPTIMAL;
  } else if (dualray) {
    outcome = ZOLT_OUTCOME_PRIMAL_INFEASIBLE;
  } else if (primalray && r > rtol) {
    outcome = ZOLT_OUTCOME_DUAL_INFEASIBLE;
  } else if (r > rtol && (reason == ZOLT_CONVERGED || reason == ZOLT_SMALL_STEPS ||
                          reason == ZOLT_DUAL_BOUND_REACHED) && zolt->soltype != ZOLT_INFEASIBLE) {
    /* The penalized problem was solved with r > 0: its optimum is not a
     * dual feasible y. */
    outcome = ZOLT_OUTCOME_PENALTY_TOO_SMALL;
  } else if (boxactive) {
    outcome = ZOLT_OUTCOME_YBOUND_ACTIVE;
  } else if (zolt->soltype == ZOLT_UNBOUNDED) {
    outcome = ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE;
  } else if (zolt->soltype == ZOLT_INFEASIBLE) {
    outcome = ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE;
  } else if (reason == ZOLT_DUAL_BOUND_REACHED && me.complete && me.err[2] <= rtol && me.err[3] <= rtol) {
    outcome = ZOLT_OUTCOME_DUAL_BOUND_REACHED;
  } else if (reason == ZOLT_CONVERGED || reason == ZOLT_SMALL_STEPS) {
    outcome = ZOLT_OUTCOME_INACCURATE;
  } else if (reason == ZOLT_NUMERICAL_ERROR) {
    outcome = ZOLT_OUTCOME_FAILED;
  } else {
    outcome = ZOLT_OUTCOME_NOT_CONVERGED;
  }
  if (outcome == ZOLT_OUTCOME_PRIMAL_INFEASIBLE && best != 0) {
    /* The ray is returned as y, so that the certificate reaches the caller;
     * the measures reported are those of the returned point. */
    const double *d = best == 1 ? ycur : ray;
    for (int i = 0; i < m; i++) y[i] = d[i];
    for (int i = 1; i <= m; i++) zolt->yresult.val[i] = s * y[i - 1];
    zolt->yresult.val[m + 1] = 0.0;
    ZOLT_CHECK(measure(zolt, y, &me, v, ax, rown2));
    if (me.complete) zolt->dobj = s * me.dobj;
    for (int k = 0; k < 6; k++) zolt->dimacs[k] = me.complete ? me.err[k] : NAN;
  }
  zolt->outcome = outcome;
  switch (outcome) {
    case ZOLT_OUTCOME_OPTIMAL: zolt->soltype = ZOLT_PDFEASIBLE; break;
    case ZOLT_OUTCOME_PRIMAL_INFEASIBLE:
    case ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE: zolt->soltype = ZOLT_UNBOUNDED; break;
    case ZOLT_OUTCOME_DUAL_INFEASIBLE:
    case ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE: zolt->soltype = ZOLT_INFEASIBLE; break;
    default: zolt->soltype = ZOLT_PDUNKNOWN; break;
  }
  ZOLTLog(2,
          "Outcome: %s; DIMACS errors %4.2e %4.2e %4.2e %4.2e %4.2e %4.2e; dual ray %4.2e; primal ray %4.2e; y box "
          "share %4.2e\n",
          ZOLTOutcomeName(outcome), me.err[0], me.err[1], me.err[2], me.err[3], me.err[4], me.err[5], dviol,
          gain > 0 ? std::fmax(me.axnorm / zolt->anorm, std::fmax(0.0, -me.xmin)) / gain : INFINITY, share);
  return 0;
}

/* Runs body with the certification's work vectors (made at set-up). */
template <typename F>
int with_work(ZOLT zolt, F body) {
  for (const ZOLTVec &v : zolt->cert)
    if (v.dim != zolt->m + 2) ZOLT_ERROR(1, "Call ZOLTSetUp before certifying a result\n");
  /* y and two candidate rays take m doubles each, from element 1 on; the
   * last vector holds the rows' squared norms. */
  return body(zolt->cert[0], zolt->cert[1], zolt->cert[2].val + 1, zolt->cert[3].val + 1, zolt->cert[4].val + 1,
              zolt->cert[5]);
}

}  // namespace

extern "C" int ZOLTCertifyResult(ZOLT zolt) {
  ZOLT_VALID(zolt);
  int info = with_work(zolt, [&](ZOLTVec v, ZOLTVec ax, double *y, double *ycur, double *ray, ZOLTVec rowsq) {
    return certify(zolt, v, ax, y, ycur, ray, rowsq);
  });
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTComputeDimacsErrors(ZOLT zolt, double err[6]) {
  ZOLT_VALID(zolt);
  if (!err) ZOLT_ERROR(1, "No array for the six error measures\n");
  for (int k = 0; k < 6; k++) err[k] = NAN;
  if (!zolt->setupcalled || zolt->outcome == ZOLT_OUTCOME_UNKNOWN) return 0;
  int info = with_work(zolt, [&](ZOLTVec v, ZOLTVec ax, double *y, double *, double *, ZOLTVec) {
    Measures me;
    ZOLT_CHECK(ZOLTGetY(zolt, y, zolt->m));
    ZOLT_CHECK(measure(zolt, y, &me, v, ax, nullptr));
    if (me.complete)
      for (int k = 0; k < 6; k++) err[k] = me.err[k];
    return 0;
  });
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTGetDimacsErrors(ZOLT zolt, double err[6]) {
  ZOLT_VALID(zolt);
  if (!err) ZOLT_ERROR(1, "No array for the six error measures\n");
  for (int k = 0; k < 6; k++) err[k] = zolt->dimacs[k];
  return 0;
}

extern "C" int ZOLTGetOutcome(ZOLT zolt, ZOLTOutcome *outcome) {
  ZOLT_VALID(zolt);
  if (!outcome) return 1;
  *outcome = (ZOLTOutcome)zolt->outcome;
  return 0;
}

extern "C" int ZOLTGetYBoundEnlargements(ZOLT zolt, int *count) {
  ZOLT_VALID(zolt);
  if (!count) return 1;
  *count = zolt->yboundgrowths;
  return 0;
}

extern "C" const char *ZOLTOutcomeName(ZOLTOutcome outcome) {
  switch (outcome) {
    case ZOLT_OUTCOME_OPTIMAL: return "optimal";
    case ZOLT_OUTCOME_INACCURATE: return "inaccurate";
    case ZOLT_OUTCOME_YBOUND_ACTIVE: return "y-bound active";
    case ZOLT_OUTCOME_PENALTY_TOO_SMALL: return "penalty too small";
    case ZOLT_OUTCOME_PRIMAL_INFEASIBLE: return "primal infeasible";
    case ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE: return "probably primal infeasible";
    case ZOLT_OUTCOME_DUAL_INFEASIBLE: return "dual infeasible";
    case ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE: return "probably dual infeasible";
    case ZOLT_OUTCOME_DUAL_BOUND_REACHED: return "dual bound reached";
    case ZOLT_OUTCOME_NOT_CONVERGED: return "not converged";
    case ZOLT_OUTCOME_FAILED: return "failed";
    default: return "unknown";
  }
}

extern "C" const char *ZOLTOutcomeMessage(ZOLTOutcome outcome) {
  switch (outcome) {
    case ZOLT_OUTCOME_OPTIMAL:
      return "Optimal: the recomputed errors are within the tolerances.";
    case ZOLT_OUTCOME_INACCURATE:
      /* A tighter gap tolerance tightens the measures' bounds with it, so it
       * is not offered; of the shared problems that end here, gpp100 and
       * gpp500g become optimal with --reuse 7 (default 0), hinf2 with
       * --reuse 0 (default 4). */
      return "Inaccurate: the iteration stopped, but the recomputed errors exceed the tolerances; "
             "try another reuse count: --reuse 7 if the default is 0 (m from 50 to the order of the largest "
             "semidefinite block + 1), else --reuse 0.";
    case ZOLT_OUTCOME_YBOUND_ACTIVE:
      return "Not solved: the solver's own bound on y is active; give a larger bound (--boundy).";
    case ZOLT_OUTCOME_PENALTY_TOO_SMALL:
      return "Not solved: r is not 0 at the end, so y is not dual feasible: the dual may be infeasible, or "
             "the penalty too small (--penalty) or the bound on y (--boundy) when y is at it.";
    case ZOLT_OUTCOME_PRIMAL_INFEASIBLE:
      return "Primal infeasible (dual unbounded): a dual ray was checked against the data.";
    case ZOLT_OUTCOME_PROBABLY_PRIMAL_INFEASIBLE:
      return "Probably primal infeasible (dual unbounded): no ray could be checked; try a larger bound (--boundy).";
    case ZOLT_OUTCOME_DUAL_INFEASIBLE:
      return "Dual infeasible: a primal ray was checked against the data.";
    case ZOLT_OUTCOME_PROBABLY_DUAL_INFEASIBLE:
      return "Probably dual infeasible: r stays positive and no ray could be checked; try a larger penalty (--penalty).";
    case ZOLT_OUTCOME_DUAL_BOUND_REACHED:
      return "Stopped: the dual objective passed the given bound at a dual feasible y (not an optimum).";
    case ZOLT_OUTCOME_NOT_CONVERGED:
      return "Not converged: the iteration stopped early; try more iterations (--maxit) or a looser tolerance.";
    case ZOLT_OUTCOME_FAILED:
      return "Failed: infeasible start or numerical failure; check the data and the bounds (--boundy).";
    default:
      return "Unknown: no result has been computed.";
  }
}
