/* The arithmetic of a cone whose slacks are linear in y: the LP cone, the
 * two bounds cones, the objective-bound cone and the penalty cone.  Slack k
 * is s_k = c_k - a_k'y (with r among the variables) and carries the barrier
 * term -mu' ln s_k, mu' the cone's barrier weight times mu.  Row k of the
 * cone's Newton matrix is h_k a_k a_k' and its gradient part g_k a_k, with
 *   g_k = mu' / s_k,   h_k = mu' / s_k^2,
 * and the primal value of slack k at a point with the slack change ds_k
 * along the direction is x_k = mu' (1 / s_k - ds_k / s_k^2).
 *
 * A cone keeps its own coefficients a_k and c_k, forms its slacks with them
 * and scatters g and h through them; these routines do what follows from
 * the slacks alone.  A cone that still spells one of these formulas out in
 * an order of operations of its own says so: its iterates depend on that
 * rounding, and a change of it changes them. */
#ifndef LINEARSLACK_H
#define LINEARSLACK_H

#include <math.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The slacks of n rows at the points a cone has to remember.  The arrays
 * belong to the record (ZOLTLinearSlackCreate, ZOLTLinearSlackDestroy). */
typedef struct {
  int n;
  double *s;   /* at the last ZOLT_DUAL point: barrier, Hessian and gradient use it */
  double *ts;  /* at the last ZOLT_PRIMAL point, or the point of the last X */
  double *ds;  /* change along the last direction */
  double *x;   /* primal values of the last X */
} ZOLTLinearSlack;

/* The step bound of the LP and bounds cones when no slack decreases. */
#define ZOLT_SLACK_NO_STEP_LIMIT 1e200

/* One slack. */
static inline int ZOLTSlackPositive(double s) { return s > 0.0; }
static inline double ZOLTSlackLogBarrier(double weight, double s) { return weight * log(s); }
static inline double ZOLTSlackGradient(double mu, double s) { return mu / s; }
static inline double ZOLTSlackHessian(double mu, double s) { return mu / s / s; }
static inline double ZOLTSlackPrimal(double mu, double s, double ds) {
  const double inv = 1.0 / s;
  return mu * (inv - ds * inv * inv);
}
/* The largest t with s + t ds >= 0, or limit when that is smaller (always
 * when the slack does not decrease). */
static inline double ZOLTSlackMaxStep(double s, double ds, double limit) {
  if (ds < 0.0) {
    const double t = -s / ds;
    if (t < limit) return t;
  }
  return limit;
}

/* Arrays of n >= 0 slacks, released again; a record without slacks has
 * null arrays.  Create on a record that holds slacks replaces them. */
int ZOLTLinearSlackCreate(ZOLTLinearSlack *ls, int n);
void ZOLTLinearSlackDestroy(ZOLTLinearSlack *ls);

/* 1 when every s[k] > 0 (a NaN is not), else 0. */
int ZOLTLinearSlackPositive(const double s[], int n);
/* The smallest ZOLTSlackMaxStep over the n slacks, starting from limit. */
double ZOLTLinearSlackMaxStep(const double s[], const double ds[], int n, double limit);
/* weight * ln s[k], summed over k in order. */
double ZOLTLinearSlackLogBarrier(const double s[], int n, double weight);
/* g[k] := mu / s[k] and h[k] := mu / s[k]^2 (either may be null). */
void ZOLTLinearSlackWeights(const double s[], int n, double mu, double g[], double h[]);
/* x := the primal values at the slacks ts with the changes ds. */
void ZOLTLinearSlackPrimal(ZOLTLinearSlack *ls, double mu);
/* X . S at the slacks ts, the dot product of x and ts; 1 when it is NaN. */
int ZOLTLinearSlackTraceXS(const ZOLTLinearSlack *ls, double *trace);

#ifdef __cplusplus
}
#endif
#endif
