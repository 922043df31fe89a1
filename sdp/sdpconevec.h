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

int SDPConeVecCreate(int n, SDPConeVec *v);
int SDPConeVecDuplicate(SDPConeVec v, SDPConeVec *w);
int SDPConeVecDestroy(SDPConeVec *v);

int ZOLTIndexCreate(int n, ZOLTIndex *ind);
int ZOLTIndexDestroy(ZOLTIndex *ind);

#ifdef __cplusplus
}
#endif
#endif
