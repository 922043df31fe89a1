/* Internal records of the LP cone, for the cone's own file and its tests. */
#ifndef ZOLTLP_H
#define ZOLTLP_H

#include "linearslack.h"
#include "sdpvec.h"
#include "zolt_lpcone.h"
#include "zoltcone.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LPCONEKEY 5432

/* The coefficients by variable, over the caller's compressed-column arrays:
 * column j (coefficients of y_{j+1}) is at colstart[j] ... colstart[j+1]-1. */
typedef struct {
  int ncols;
  int nrows;
  const double *values;
  const int *rows;
  const int *colstart;
} LPConeMatrix;

struct LPCone_C {
  int key;
  LPConeMatrix *A;
  ZOLTVec c;      /* constant column, copied */
  ZOLTLinearSlack slack; /* s, ts, the slack change and x, n each */
  double muscale; /* barrier weight */
  ZOLTVec ycopy;  /* last y given to the slack operation */
  ZOLTVec w, w2;  /* work, length m + 2 */
  ZOLTVec wx, wx2; /* work, length n */
  int *mark;      /* inequality marks of the sparsity query, length n */
  double *xout;   /* caller's array for x, or null */
  int n;
  int m;
};

/* The LP cone's operation table, built once. */
ZOLTConeOps *LPConeOperations(void);

#ifdef __cplusplus
}
#endif
#endif
