/* Checks shared by the Schur matrix wrappers: the info record must exist and
 * vectors must have the border's length. */
#ifndef ZOLTSCHURCHECK_H
#define ZOLTSCHURCHECK_H

#include "zolterror.h"
#include "zoltschurmat.h"

/* The record beside the table must exist, and vectors must have its border's length. */
#define SCHUR_VALID(M)                                                          \
  do {                                                                          \
    if (!(M).info) ZOLT_ERROR(ZOLT_ERR_INVALID_OBJECT, "Schur matrix has not been initialized\n"); \
  } while (0)

#define SCHUR_LENGTH(M, v)                                                                 \
  do {                                                                                     \
    if ((M).info->rcolumn.dim < 2 || (v).dim != (M).info->rcolumn.dim || !(v).val)         \
      ZOLT_ERROR(1, "Schur matrix of %d variables given a vector of length %d\n",          \
                 (M).info->rcolumn.dim - 2, (v).dim);                                      \
  } while (0)

#endif
