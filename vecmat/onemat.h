/* The data matrix c*11' of order n, every element equal to c. */
#ifndef ONEMAT_H
#define ONEMAT_H

#include "zolterror.h"
#include "zoltdatamat.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  double value;  /* c */
  char format;   /* the block's storage letter; only 'P' (packed) is provided */
  int n;
} ConstantMat;

/* c*11' of order n for a block of storage format 'P'; another letter gives code 1. */
int ZOLTGetConstantMat(int n, double value, char format, ZOLTDataMatOps **ops, void **data);

#ifdef __cplusplus
}
#endif
#endif
