/* The Schur (Newton) matrix: a storage form behind an operation table, plus
 * the record that keeps the r border, its solve and the fixed variables.
 * Wrappers take vectors of length m + 2; slots see only the m interior
 * elements, and a slot's row number is the vector index minus one. */
#ifndef ZOLTSCHURMAT_H
#define ZOLTSCHURMAT_H

#include "sdpvec.h"
#include "zolt_types.h"
#include "zoltdispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int *index;          /* vector index 1 ... m of each fixed variable */
  int count;
  int capacity;
  double *value;       /* prescribed values */
  double *multiplier;  /* multipliers, computed with X */
  double *output;      /* caller's array for the multipliers, or null */
} ZOLTFixedVariables;

typedef struct {
  ZOLTFixedVariables fixedvars;
  ZOLTVec rcolumn;  /* border: entries coupling y_i with r; [m+1] the corner */
  ZOLTVec rsolve;   /* M^{-1} rcolumn, from the last factorisation */
  double diagshift;
  double rvalue;    /* current r (as y[m+1]); 0 disables the border */
  int nthreads;     /* threads of the parallel kernels; 0: the processors available */
  int blasheld;     /* 1 from set-up to destruction: this matrix keeps the BLAS on one thread */
  ZOLTEventLog *events; /* the owner's timing table (null: not timed) */
  int factorevent, solveevent;
} ZOLTSchurInfo;

typedef struct {
  int id;
  int (*zeroentries)(void *);
  int (*rownonzeros)(void *, int, double[], int *, int);
  int (*addrow)(void *, int, double, double[], int);
  int (*addelement)(void *, int, double);
  int (*adddiagonal)(void *, double[], int);
  int (*shiftdiagonal)(void *, double);
  int (*assemble)(void *);
  int (*multiply)(void *, double[], double[], int);
  int (*multr)(void *, double[], double[], int);
  int (*factor)(void *, int *);
  int (*solve)(void *, double[], double[], int);
  int (*setup)(void *, int);
  /* Two right-hand sides in one pass over the factor (optional; the
   * reserved place of the table). */
  int (*solve2)(void *, double[], double[], double[], double[], int);
  int (*variablecompute)(void *, int, int *);
  int (*localvariables)(void *, double[], int);
  int (*reducepvec)(void *, double[], int);
  int (*inparallel)(void *, int *);
  int (*destroy)(void *);
  int (*view)(void *);
  const char *name;
} ZOLTSchurMatOps;

typedef struct {
  void *data;
  ZOLTSchurMatOps *ops;
  ZOLTSchurInfo *info;
} ZOLTSchurMat;

/* Lifecycle and storage choice. */
int ZOLTSchurMatOpsReset(ZOLTSchurMatOps *ops);
int ZOLTSchurMatOpsInitialize(ZOLTSchurMat *M);
int ZOLTSchurMatSetup(ZOLTSchurMat M, ZOLTVec y);
int ZOLTSchurMatDestroy(ZOLTSchurMat *M);
/* The storage form chosen for m variables whose matrix has t structural
 * nonzeros strictly above the diagonal; lapack_failed: the dense LAPACK form
 * could not be created. */
typedef enum {
  ZOLT_SCHUR_DIAGONAL = 0,
  ZOLT_SCHUR_DENSE_LAPACK = 1,
  ZOLT_SCHUR_PACKAGE_DENSE = 2,
  ZOLT_SCHUR_PACKAGE_SPARSE = 3
} ZOLTSchurStorage;
ZOLTSchurStorage ZOLTSchurStorageChoice(int m, int t, int lapack_failed);

/* Threads of the parallel kernels (ZOLTSetNumThreads), at least 1. */
int ZOLTSchurMatThreads(ZOLTSchurMat M);

/* Per-iteration operations and the solve path. */
int ZOLTSchurMatSetR(ZOLTSchurMat M, double r);
int ZOLTSchurMatZeroEntries(ZOLTSchurMat M);
int ZOLTSchurMatAssemble(ZOLTSchurMat M);
int ZOLTSchurMatShiftDiagonal(ZOLTSchurMat M, double dd);
int ZOLTSchurMatFactor(ZOLTSchurMat M, int *success);
int ZOLTSchurMatSolveM(ZOLTSchurMat M, ZOLTVec b, ZOLTVec x);
/* x1 := M^{-1} b1 and x2 := M^{-1} b2 as ZOLTSchurMatSolveM, in one pass over
 * the factor when the form has solve2. */
int ZOLTSchurMatSolveM2(ZOLTSchurMat M, ZOLTVec b1, ZOLTVec b2, ZOLTVec x1, ZOLTVec x2);
int ZOLTApplySMW(ZOLTSchurMat M, ZOLTVec b, ZOLTVec x);
int ZOLTSchurMatSolve(ZOLTSchurMat M, ZOLTVec b, ZOLTVec x);
int ZOLTSchurMatMultiply(ZOLTSchurMat M, ZOLTVec x, ZOLTVec y);
int ZOLTSchurMatMultR(ZOLTSchurMat M, ZOLTVec x, ZOLTVec y);
int ZOLTSchurMatInParallel(ZOLTSchurMat M, int *flag);
int ZOLTSchurMatReducePVec(ZOLTSchurMat M, ZOLTVec v);
int ZOLTSchurMatView(ZOLTSchurMat M);

/* Assembly by the cones. */
int ZOLTSchurMatRowColumnScaling(ZOLTSchurMat M, int row, ZOLTVec V, int *count);
int ZOLTSchurMatAddRow(ZOLTSchurMat M, int row, double alpha, ZOLTVec R);
int ZOLTSchurMatAddDiagonalElement(ZOLTSchurMat M, int row, double dd);
int ZOLTSchurMatAddR(ZOLTSchurMat M, int row, double dd);
int ZOLTSchurMatAddDiagonal(ZOLTSchurMat M, ZOLTVec D);
int ZOLTSchurMatVariableCompute(ZOLTSchurMat M, int i, double *flag);
int ZOLTSchurMatDiagonalScaling(ZOLTSchurMat M, ZOLTVec D);
int ZOLTSchurMatRowScaling(ZOLTSchurMat M, ZOLTVec D);

/* Fixed variables. */
int ZOLTAddFixedVariables(ZOLTSchurMat M, int i, double value);
int ZOLTIsFixedVariable(ZOLTSchurMat M, int i, int *flag);
int ZOLTZeroFixedVariables(ZOLTSchurMat M, ZOLTVec v);
int ZOLTApplyFixedVariables(ZOLTSchurMat M, ZOLTVec y);
int ZOLTFixedVariableNorm(ZOLTSchurMat M, ZOLTVec v);
int ZOLTComputeFixedYX(ZOLTSchurMat M, ZOLTVec v);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* How calls through Schur tables fail (zoltdispatch.h). */
extern "C++" {
inline ZOLTRole ZOLTTableRole(const ZOLTSchurMatOps *) {
  return {"Schur matrix type: %s, Operation not defined\n", "Schur matrix type: %s,\n", ZOLT_ERR_EMPTY_SLOT};
}
inline const char *ZOLTTableName(const ZOLTSchurMatOps *ops) {
  return (ops && ops->name) ? ops->name : "NOT NAMED YET";
}
}
#endif
#endif
