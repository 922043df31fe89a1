/* Vectors of a block's order and index lists, the small value types the
 * matrix roles of a semidefinite block pass between each other. */
#ifndef SDPCONEVEC_H
#define SDPCONEVEC_H

#include "zolterror.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A vector of a block's order, passed by value. */
typedef struct {
  int dim;
  double *val;
} SDPConeVec;

/* An index list: indx[0] is the number of valid indices, indx[1 ...] the
 * indices themselves. */
typedef struct {
  int *indx;
} ZOLTIndex;

/* Zero-filled vector of n; n <= 0 gives length n and no array. */
int SDPConeVecCreate(int n, SDPConeVec *v);
/* A new zero-filled vector of v's length. */
int SDPConeVecDuplicate(SDPConeVec v, SDPConeVec *w);
/* Releases the array, nulls it and sets the length to 0. */
int SDPConeVecDestroy(SDPConeVec *v);

/* Element-wise operations: a length mismatch returns 1, a missing array 2;
 * reductions return 1 when the result is not a number (the norm also when
 * it is infinite). */
int SDPConeVecZero(SDPConeVec v);
int SDPConeVecSet(double alpha, SDPConeVec v);
int SDPConeVecCopy(SDPConeVec v, SDPConeVec w);               /* w = v */
int SDPConeVecScale(double alpha, SDPConeVec v);              /* v = alpha v */
int SDPConeVecAXPY(double alpha, SDPConeVec x, SDPConeVec y); /* y += alpha x */
int SDPConeVecDot(SDPConeVec v, SDPConeVec w, double *dot);
int SDPConeVecNorm2(SDPConeVec v, double *norm);
/* v = v / ||v||_2; a zero or unusable norm returns 1 and leaves v. */
int SDPConeVecNormalize(SDPConeVec v);
int SDPConeVecView(SDPConeVec v);

/* Index list for n indices with count 0; ZOLTIndexDestroy releases it and
 * nulls the handle; ZOLTIndexInitialize makes the empty handle. */
int ZOLTIndexCreate(int n, ZOLTIndex *ind);
int ZOLTIndexDestroy(ZOLTIndex *ind);
int ZOLTIndexInitialize(ZOLTIndex *ind);

#ifdef __cplusplus
}
#endif
#endif
