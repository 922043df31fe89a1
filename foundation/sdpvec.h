/* ZOLTVec: the engine's dense vector, a length and an array passed by value. */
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

int ZOLTVecCreateSeq(int n, ZOLTVec *v);
int ZOLTVecDuplicate(ZOLTVec v, ZOLTVec *w);
int ZOLTVecDestroy(ZOLTVec *v);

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
