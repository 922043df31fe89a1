/* ZOLTVec: the engine's dense vector, a length and an array passed by value,
 * owned by the handle that created it.  The same type serves the solver's
 * vectors of length m + 2 and the vectors of a block's order (SDPConeVec). */
#ifndef SDPVEC_H
#define SDPVEC_H

#include "zolterror.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int dim;
  double *val;
} ZOLTVec;

/* A zero-filled vector of n; n <= 0 gives length n and no array. */
int ZOLTVecCreateSeq(int n, ZOLTVec *v);
int ZOLTVecDuplicate(ZOLTVec v, ZOLTVec *w);
/* Releases the array, nulls it and sets the length to 0. */
int ZOLTVecDestroy(ZOLTVec *v);

/* Every operation returns 2 for a vector of positive length without its
 * array and 1 for vectors of different lengths; a reduction returns 1 when
 * its result is not a number. */

int ZOLTVecZero(ZOLTVec v);
int ZOLTVecSet(double alpha, ZOLTVec v);
int ZOLTVecSetBasis(ZOLTVec v, int i);
int ZOLTVecCopy(ZOLTVec v, ZOLTVec w);

int ZOLTVecSum(ZOLTVec v, double *sum);
int ZOLTVecNorm1(ZOLTVec v, double *norm);
int ZOLTVecNorm2(ZOLTVec v, double *norm);
int ZOLTVecNorm2Squared(ZOLTVec v, double *value);
int ZOLTVecNormInfinity(ZOLTVec v, double *norm);
int ZOLTVecDot(ZOLTVec v, ZOLTVec w, double *dot);

int ZOLTVecScale(double alpha, ZOLTVec v);
/* v = v / ||v||_2; a zero or infinite norm returns 1 and leaves v. */
int ZOLTVecNormalize(ZOLTVec v);
int ZOLTVecShift(double alpha, ZOLTVec v);
int ZOLTVecAXPY(double alpha, ZOLTVec x, ZOLTVec y);
int ZOLTVecAYPX(double alpha, ZOLTVec x, ZOLTVec y);
int ZOLTVecScaleCopy(ZOLTVec x, double alpha, ZOLTVec y);
int ZOLTVecWAXPBY(ZOLTVec w, double alpha, ZOLTVec x, double beta, ZOLTVec y);
int ZOLTVecWAXPY(ZOLTVec w, double alpha, ZOLTVec x, ZOLTVec y);
int ZOLTVecPointwiseMin(ZOLTVec v, ZOLTVec w, ZOLTVec z);
int ZOLTVecPointwiseMax(ZOLTVec v, ZOLTVec w, ZOLTVec z);
int ZOLTVecPointwiseMult(ZOLTVec v, ZOLTVec w, ZOLTVec z);
int ZOLTVecPointwiseDivide(ZOLTVec v, ZOLTVec w, ZOLTVec z);

int ZOLTVecView(ZOLTVec v);

#ifdef __cplusplus
}
#endif
#endif
