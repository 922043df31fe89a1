/* Sparse symmetric Delta S: the lower triangle by rows with a fixed pattern,
 * diagonal entries stored at half their value so that products use every
 * stored value twice. */
#ifndef SPDS_H
#define SPDS_H

#include "zolterror.h"
#include "zoltdsmat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int n;
  double *entries;  /* stored values; a diagonal entry at half its value */
  int *columns;     /* column of each value; within row i all columns are <= i */
  int *row_start;   /* n+1 values: row i at row_start[i] ... row_start[i+1]-1 */
} SpDSMat;

/* Delta S of order n with counts[i] stored columns in row i, listed row by
 * row in cols (total = the sum of counts).  The pattern is copied. */
int ZOLTCreateSparseDSMat(int n, const int counts[], const int cols[], int total, ZOLTDSMatOps **ops, void **data);

#ifdef __cplusplus
}
#endif
#endif
