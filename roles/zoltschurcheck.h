/* Checks shared by the Schur matrix wrappers: a missing or failing slot is
 * reported with the kind's name, and vectors must have the border's length. */
#ifndef ZOLTSCHURCHECK_H
#define ZOLTSCHURCHECK_H

#include "zolterror.h"
#include "zoltschurmat.h"

inline const char *ZOLTSchurKindName(ZOLTSchurMat M) {
  return (M.ops && M.ops->name) ? M.ops->name : "NOT NAMED YET";
}

/* A null slot: the kind does not provide the operation. */
#define SCHUR_REQUIRE(M, slot)                                                         \
  do {                                                                                 \
    if (!(M).ops || !(M).ops->slot)                                                    \
      ZOLT_ERROR(10, "Schur matrix type: %s, Operation not defined\n", ZOLTSchurKindName(M)); \
  } while (0)

/* A slot that failed: reported with the kind's name, its code returned. */
#define SCHUR_CALL(M, call)                                               \
  do {                                                                    \
    int schur_info_ = (call);                                             \
    if (schur_info_) ZOLT_ERROR(schur_info_, "Schur matrix type: %s,\n", ZOLTSchurKindName(M)); \
  } while (0)

/* The record beside the table must exist, and vectors must have its border's length. */
#define SCHUR_VALID(M)                                                          \
  do {                                                                          \
    if (!(M).info) ZOLT_ERROR(101, "Schur matrix has not been initialized\n"); \
  } while (0)

#define SCHUR_LENGTH(M, v)                                                                 \
  do {                                                                                     \
    if ((M).info->rcolumn.dim < 2 || (v).dim != (M).info->rcolumn.dim || !(v).val)         \
      ZOLT_ERROR(1, "Schur matrix of %d variables given a vector of length %d\n",          \
                 (M).info->rcolumn.dim - 2, (v).dim);                                      \
  } while (0)

#endif
