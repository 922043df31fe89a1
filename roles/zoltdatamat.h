/* The data-matrix role of a semidefinite block: an operation table filled by
 * each storage kind, the handle (table, data) and the generic wrappers. */
#ifndef ZOLTDATAMAT_H
#define ZOLTDATAMAT_H

#include "sdpconevec.h"
#include "zoltdispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A quadratic form summed over eigenpairs: alpha sum_k (lambda[k] d_k) d_k,
 * k = 0 ... pairs-1, in that order, where d_k sums vec[t] x[rows[t]] for t
 * = ends[k-1] ... ends[k]-1 (from 0 for k = 0), or, with rows null,
 * vec[k n + t] x[t] for t = 0 ... n-1, in the order of t.  The arrays are
 * the kind's own, valid while the matrix keeps its eigenpairs. */
typedef struct {
  int pairs;
  int n;
  const double *lambda;
  const double *vec;
  const int *rows;
  const int *ends;
  double alpha;
} ZOLTEigenForm;

/* Slot order is fixed; every slot takes the kind's data pointer first. */
typedef struct {
  int id;
  int (*addmultiple)(void *, double, double[], int, int);
  int (*dot)(void *, double[], int, int, double *);
  int (*getrank)(void *, int *, int);
  int (*geteig)(void *, int, double *, double[], int, int[], int *);
  int (*vecvec)(void *, double[], int, double *);
  int (*addrowmultiple)(void *, int, double, double[], int);
  int (*multiply)(void *, double[], double[], int);
  int (*factor1)(void *);
  int (*factor2)(void *, double[], int, double[], int, double[], int, int[], int);
  int (*fnorm2)(void *, int, double *);
  int (*rownonzeros)(void *, int, int[], int *, int);
  int (*countnonzeros)(void *, int *, int);
  int (*test)(void *);
  int (*destroy)(void *);
  int (*view)(void *);
  /* Optional: the matrix as flat terms (see ZOLTDataMatTerms). */
  int (*terms)(void *, int, int *, int *, int[], int[], double[], double *);
  /* Optional: the eigenpairs its quadratic form is summed over (see
   * ZOLTDataMatEigenForm). */
  int (*eigenform)(void *, int, ZOLTEigenForm *);
  const char *name;
} ZOLTDataMatOps;

/* The name of the table of a handle without a kind. */
#define ZOLT_DATAMAT_NOT_SET "MATRIX NOT SET"

/* What the flat terms of a matrix reproduce exactly: its dot product
 * (2 alpha sum_t val_t x[pos_t]) and its quadratic form (alpha sum_t of
 * x_i x_j val_t, twice off the diagonal). */
enum { ZOLT_TERMS_DOT = 1, ZOLT_TERMS_VECVEC = 2 };

typedef struct {
  ZOLTDataMatOps *ops;
  void *data;
} ZOLTDataMat;

int ZOLTDataMatOpsReset(ZOLTDataMatOps *ops);
int ZOLTDataMatInitialize(ZOLTDataMat *A);
int ZOLTDataMatSetData(ZOLTDataMat *A, ZOLTDataMatOps *ops, void *data);
int ZOLTDataMatTest(ZOLTDataMat A);
int ZOLTDataMatDestroy(ZOLTDataMat *A);

int ZOLTDataMatAddMultiple(ZOLTDataMat A, double a, double v[], int nn, int n);
int ZOLTDataMatDot(ZOLTDataMat A, double x[], int nn, int n, double *r);
int ZOLTDataMatGetRank(ZOLTDataMat A, int *rank, int n);
int ZOLTDataMatGetEig(ZOLTDataMat A, int k, SDPConeVec v, ZOLTIndex ind, double *lambda);
int ZOLTDataMatVecVec(ZOLTDataMat A, SDPConeVec x, double *r);
int ZOLTDataMatFactor(ZOLTDataMat A, SDPConeVec v, double w1[], int nn, double w2[], int nd, int iw[], int ni);
int ZOLTDataMatFNorm2(ZOLTDataMat A, int n, double *r);
int ZOLTDataMatGetRowNonzeros(ZOLTDataMat A, int row, int n, int nz[], int *nnz);
int ZOLTDataMatCountNonzeros(ZOLTDataMat A, int *nnz, int n);
int ZOLTDataMatView(ZOLTDataMat A);
/* The matrix of order n as count terms: term t at packed position pos[t],
 * row and column rowcol[2t], rowcol[2t+1], value val[t], with the common
 * factor alpha; flags tells which operations the terms reproduce with the
 * kind's own arithmetic.  With pos null only count and flags are set.  A
 * kind without the slot gives count 0 and flags 0. */
int ZOLTDataMatTerms(ZOLTDataMat A, int n, int *count, int *flags, int pos[], int rowcol[], double val[],
                     double *alpha);
/* The eigenpairs whose sum is the matrix's quadratic form (ZOLTDataMatVecVec)
 * with the kind's own arithmetic; form->pairs = 0 when the form is summed
 * otherwise, and for a kind without the slot. */
int ZOLTDataMatEigenForm(ZOLTDataMat A, int n, ZOLTEigenForm *form);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* How calls through the role's tables fail (zoltdispatch.h). */
extern "C++" {
inline ZOLTRole ZOLTTableRole(const ZOLTDataMatOps *) {
  return {"Data natrix type: %s, Operation not defined\n", "Data natrix type: %s,\n", ZOLT_ERR_FAILED};
}
inline const char *ZOLTTableName(const ZOLTDataMatOps *ops) { return !ops ? ZOLT_DATAMAT_NOT_SET : ops->name ? ops->name : ""; }
}
#endif
#endif
