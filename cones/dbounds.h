/* Internal record of the variable bounds cone, for its file and its tests. */
#ifndef DBOUNDS_H
#define DBOUNDS_H

#include "linearslack.h"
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
  ZOLTLinearSlack slack; /* s, ts, the slack change and x, one per bound */
  double rcoef;
  double muscale;
  int m;
  double *xout;
  ZOLTVec w, w2;
};

/* The bounds cone's operation table, built once. */
ZOLTConeOps *BConeOperations(void);

#ifdef __cplusplus
}
#endif
#endif
