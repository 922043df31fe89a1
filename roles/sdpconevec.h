/* Vectors of a block's order and index lists, the small value types the
 * matrix roles of a semidefinite block pass between each other.  A block
 * vector is a ZOLTVec (foundation/sdpvec.h); the SDPConeVec names are the
 * same operations under the SDP cone's prefix. */
#ifndef SDPCONEVEC_H
#define SDPCONEVEC_H

#include "sdpvec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A vector of a block's order, passed by value. */
typedef ZOLTVec SDPConeVec;

static inline int SDPConeVecCreate(int n, SDPConeVec *v) { return ZOLTVecCreateSeq(n, v); }
static inline int SDPConeVecDuplicate(SDPConeVec v, SDPConeVec *w) { return ZOLTVecDuplicate(v, w); }
static inline int SDPConeVecDestroy(SDPConeVec *v) { return ZOLTVecDestroy(v); }
static inline int SDPConeVecZero(SDPConeVec v) { return ZOLTVecZero(v); }
static inline int SDPConeVecSet(double alpha, SDPConeVec v) { return ZOLTVecSet(alpha, v); }
static inline int SDPConeVecCopy(SDPConeVec v, SDPConeVec w) { return ZOLTVecCopy(v, w); }
static inline int SDPConeVecScale(double alpha, SDPConeVec v) { return ZOLTVecScale(alpha, v); }
static inline int SDPConeVecAXPY(double alpha, SDPConeVec x, SDPConeVec y) { return ZOLTVecAXPY(alpha, x, y); }
static inline int SDPConeVecDot(SDPConeVec v, SDPConeVec w, double *dot) { return ZOLTVecDot(v, w, dot); }
static inline int SDPConeVecNorm2(SDPConeVec v, double *norm) { return ZOLTVecNorm2(v, norm); }
static inline int SDPConeVecNormalize(SDPConeVec v) { return ZOLTVecNormalize(v); }
static inline int SDPConeVecView(SDPConeVec v) { return ZOLTVecView(v); }

/* An index list: indx[0] is the number of valid indices, indx[1 ...] the
 * indices themselves. */
typedef struct {
  int *indx;
} ZOLTIndex;

/* Index list for n indices with count 0; ZOLTIndexDestroy releases it and
 * nulls the handle; ZOLTIndexInitialize makes the empty handle. */
int ZOLTIndexCreate(int n, ZOLTIndex *ind);
int ZOLTIndexDestroy(ZOLTIndex *ind);
int ZOLTIndexInitialize(ZOLTIndex *ind);

#ifdef __cplusplus
}
#endif
#endif
