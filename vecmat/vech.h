/* Sparse symmetric data matrices: a list of nonzeros addressed by their
 * position in the packed triangle (k = i(i+1)/2 + j, j <= i), with an
 * eigen-factorisation chosen by the structure of the nonzeros. */
#ifndef VECH_H
#define VECH_H

#include "zolterror.h"
#include "zoltdatamat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Eigenpairs of the general form.  Dense storage (eig_rows null): vector k at
 * eig_vectors + k*n.  Sparse storage: the entries of vector k occupy positions
 * eig_ends[k-1] (0 for k = 0) ... eig_ends[k]-1 of eig_vectors and eig_rows. */
typedef struct {
  int eig_count;
  double *eig_values;  /* eigenvalues of A, without alpha, ascending */
  double *eig_vectors;
  int *eig_rows;
  int *eig_ends;
} VechEig;

/* Form of the factorisation. */
enum { VECH_NOT_FACTORED = 0, VECH_DIAGONAL = 1, VECH_DISJOINT = 2, VECH_EIGEN = 3 };

typedef struct {
  int count;              /* stored nonzeros */
  const int *positions;   /* packed indices offset by index_base (caller's array) */
  const double *values;   /* caller's array */
  int index_base;
  double alpha;           /* the data matrix is alpha*A */
  VechEig eigen;          /* used in the eigen form only */
  int form;
  int owns_arrays;        /* always 0: positions and values stay the caller's */
  int n;
  int *rowcol;            /* row and column of nonzero k at 2k and 2k+1, made at creation, in the record's block */
} VechMat;

/* Data matrix alpha*A of order n from count nonzeros values[k] at packed
 * positions positions[k] - index_base.  The arrays are kept, not copied, and
 * must outlive the matrix.  An index outside 0 ... n(n+1)/2-1 gives code 2. */
int ZOLTGetVechMat(int n, int index_base, double alpha, const int positions[], const double values[], int count,
                   ZOLTDataMatOps **ops, void **data);

/* Row and column (j <= i) of packed index k. */
void ZOLTVechIndexToRowCol(int k, int *i, int *j);

#ifdef __cplusplus
}
#endif
#endif
