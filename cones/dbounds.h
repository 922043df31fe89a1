/* Internal record of the variable bounds cone, for its file and its tests. */
#ifndef DBOUNDS_H
#define DBOUNDS_H

#include "sdpvec.h"
#include "zolt_bcone.h"
#include "zoltcone.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BCONEKEY 5432

/* Bound i:  coef[i] * y[var[i]] <= bound[i]  (coefficient of r: rcoef); its
 * slack at v is -(v_0 bound_i + coef_i v[var_i] + rcoef v[m+1]). */
struct BCone_C {
  int key;
  int count;
  int capacity;
  int *var;
  double *bound;
  double *coef;
  double *s;   /* slack at the last dual point */
  double *ts;  /* slack at the last tested (primal) point */
  double *x;   /* primal values */
  double *ds;  /* slack change along a direction */
  int nslack;  /* length of s, ts, x and ds */
  double rcoef;
  double muscale;
  int m;
  double *xout;
  ZOLTVec w, w2;
};

int BConeOperationsInitialize(ZOLTConeOps *ops);

#ifdef __cplusplus
}
#endif
#endif
