/* The data matrix d*I of order n: the matrix of the penalty variable r in
 * every semidefinite block. */
#ifndef IDENTITY_H
#define IDENTITY_H

#include "zolterror.h"
#include "zoltdatamat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int n;
  double multiple;  /* d */
} IdentityMat;

/* d*I of order n for blocks with packed arrays. */
int ZOLTSetIdentityP(int n, double d, ZOLTDataMatOps **ops, void **data);

#ifdef __cplusplus
}
#endif
#endif
