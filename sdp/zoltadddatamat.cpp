/* Public constructors that put a data matrix of a given kind into a block,
 * and the zero kind that fills the unused places of a block's list. */
#include <cmath>

#include "dlpack.h"
#include "identity.h"
#include "onemat.h"
#include "sdpcone.h"
#include "vech.h"

extern "C" {

/* ---- the zero kind ---- */

static int zero_addmultiple(void *, double, double[], int, int) { return 0; }
// The result is assigned, not accumulated, so a caller's old value does not survive the call.
static int zero_dot(void *, double[], int, int, double *r) {
  *r = 0.0;
  return 0;
}
static int zero_getrank(void *, int *rank, int) {
  *rank = 0;
  return 0;
}
// With nind = 0 no eigenvector position is reported, so the vector and index arrays are left as
// they were. A caller must take its count from nind and read nothing beyond it.
static int zero_geteig(void *, int, double *lambda, double[], int, int[], int *nind) {
  *lambda = 0.0;
  *nind = 0;
  return 0;
}
static int zero_vecvec(void *, double[], int, double *r) {
  *r = 0.0;
  return 0;
}
// Adding a multiple of zero changes nothing, so the row is left untouched, just as
// zero_addmultiple leaves its array.
static int zero_addrowmultiple(void *, int, double, double[], int) { return 0; }
// The product replaces y, unlike the two add operations above, so the zeros have to be written
// out; returning at once would leave old contents in y as the result.
static int zero_multiply(void *, double[], double y[], int n) {
  for (int i = 0; i < n; i++) y[i] = 0.0;
  return 0;
}
static int zero_factor(void *) { return 0; }
static int zero_fnorm2(void *, int, double *) { return 0; }
// The marks array keeps its contents, since it may already hold the columns of other matrices:
// ZOLTBlockDataRowSparsity passes one array to matrix after matrix.
static int zero_rownonzeros(void *, int, int[], int *nnz, int) {
  *nnz = 0;
  return 0;
}
static int zero_countnonzeros(void *, int *nnz, int) {
  *nnz = 0;
  return 0;
}
static int zero_destroy(void *) { return 0; }
static int zero_view(void *) {
  ZOLTHostPrintf("Zero matrix\n");
  return 0;
}

// Nothing is released here, so whatever the entry owned must already be destroyed or held
// elsewhere. ZOLTBlockRemoveDataMatrix relies on this: after shifting the list down, its last
// place still duplicates the matrix moved to the place before it. Overwriting that place with the
// zero kind drops the duplicate; otherwise ZOLTBlockDataDestroy, which walks the full capacity,
// would destroy one matrix twice.
int ZOLTSetDataMatZero(ZOLTDataMat *mat) {
  /* Built on first use and only read afterwards (a function-local static). */
  static ZOLTDataMatOps zeromatops = [] {
    ZOLTDataMatOps t;
    // The reset comes before the assignments, as t starts out uninitialised and a later reset
    // would undo them.
    ZOLTDataMatOpsReset(&t);
    t.id = 10;
    t.addmultiple = zero_addmultiple;
    t.dot = zero_dot;
    t.getrank = zero_getrank;
    t.geteig = zero_geteig;
    t.vecvec = zero_vecvec;
    t.addrowmultiple = zero_addrowmultiple;
    t.multiply = zero_multiply;
    t.factor1 = zero_factor;
    t.fnorm2 = zero_fnorm2;
    t.rownonzeros = zero_rownonzeros;
    t.countnonzeros = zero_countnonzeros;
    t.destroy = zero_destroy;
    t.view = zero_view;
    t.name = "MATRIX ZERO";
    return t;
  }();
  // The data pointer can be null because the zero operations ignore their first argument; that
  // also lets all zero entries share one table.
  ZOLT_CHECK(ZOLTDataMatSetData(mat, &zeromatops, 0));
  return 0;
}

/* ---- constructors ---- */

/* Format of block j for a new data matrix; only packed storage has kinds. */
static int data_format(SDPCone cone, int blockj, char *format) {
  ZOLT_CHECK(SDPConeGetStorageFormat(cone, blockj, format));
  // On success the format is thus 'P', which the constructors below pass on with the matrix. A
  // block in format 'U' ends here, before a matrix is built.
  if (*format != 'P')
    ZOLT_ERROR(ZOLT_ERR_FORMAT, "Block %d: data matrices are available for the packed format P only, not %c\n", blockj,
               *format);
  return 0;
}

int SDPConeAddASparseVecMat(SDPCone cone, int blockj, int vari, int n, double alpha, int ishift,
                            const int ind[], const double val[], int nnz) {
  char format = 'P';
  ZOLTDataMatOps *ops = 0;
  void *data = 0;
  ZOLT_CHECK(data_format(cone, blockj, &format));
  ZOLTLogMessage(0, 20, "Set sparse matrix:  Block: %d, Variable %d, size: %d, Nonzeros: %d .\n", blockj, vari, n,
                 nnz);
  // An empty matrix is accepted, with null arrays too: for nnz = 0 the loop below does not run.
  if (nnz < 0 || (nnz > 0 && (!ind || !val)))
    ZOLT_ERROR(1, "Sparse matrix of Block %d, Variable %d: no arrays for %d nonzeros\n", blockj, vari, nnz);
  if (!std::isfinite(alpha)) ZOLT_ERROR(1, "Data matrix of Block %d, Variable %d: scale factor is not a number\n", blockj, vari);
  // The values are tested before the matrix is built, so a NaN or infinity is reported with its
  // position k and leaves no matrix to release.
  for (int k = 0; k < nnz; k++)
    if (!std::isfinite(val[k]))
      ZOLT_ERROR(1, "Data matrix of Block %d, Variable %d: element %d is not a finite number\n", blockj, vari, k);
  ZOLT_CHECK(ZOLTGetVechMat(n, ishift, alpha, ind, val, nnz, &ops, &data));
  ZOLT_CHECK(SDPConeAddDataMatrix(cone, blockj, vari, n, format, ops, data));
  return 0;
}

int SDPConeSetASparseVecMat(SDPCone cone, int blockj, int vari, int n, double alpha, int ishift,
                            const int ind[], const double val[], int nnz) {
  // Removal comes first, as afterwards the new matrix would carry the same variable number as the
  // old one. If the second call then fails, the removal is not undone.
  ZOLT_CHECK(SDPConeRemoveDataMatrix(cone, blockj, vari));
  ZOLT_CHECK(SDPConeAddASparseVecMat(cone, blockj, vari, n, alpha, ishift, ind, val, nnz));
  return 0;
}

int SDPConeAddADenseVecMat(SDPCone cone, int blockj, int vari, int n, double alpha, double val[], int nnz) {
  char format = 'P';
  ZOLTDataMatOps *ops = 0;
  void *data = 0;
  ZOLT_CHECK(data_format(cone, blockj, &format));
  ZOLTLogMessage(0, 20, "Set dense matrix:  Block: %d, Variable %d, size: %d, Nonzeros: %d .\n", blockj, vari, n,
                 nnz);
  if (n < 0) ZOLT_ERROR(ZOLT_ERR_DIMENSION, "Dense matrix of Block %d, Variable %d: order %d is negative\n", blockj, vari, n);
  if (n > 0 && !val) ZOLT_ERROR(1, "Dense matrix of Block %d, Variable %d: no array\n", blockj, vari);
  if (!std::isfinite(alpha)) ZOLT_ERROR(1, "Data matrix of Block %d, Variable %d: scale factor is not a number\n", blockj, vari);
  // The cast widens the product before the halving. For n = 50000 the triangle has 1250025000
  // elements, which fits an int, but n * (n + 1) = 2500050000 does not.
  long nn = (long)n * (n + 1) / 2;
  /* The matrix reads its whole packed triangle: a shorter array would be
   * read past its end. */
  if (nnz < nn)
    ZOLT_ERROR(ZOLT_ERR_DIMENSION, "Dense matrix of Block %d, Variable %d: %d values given, order %d needs %ld\n", blockj,
               vari, nnz, n, nn);
  // Only the triangle is tested: for n = 3 that is 6 values, so with nnz = 9 the last three are
  // accepted but not looked at.
  for (long k = 0; k < nn; k++)
    if (!std::isfinite(val[k]))
      ZOLT_ERROR(1, "Data matrix of Block %d, Variable %d: element %ld is not a finite number\n", blockj, vari, k);
  // The constructor gets the caller's own array; no copy is made in this function.
  ZOLT_CHECK(ZOLTGetDmat(n, alpha, val, &ops, &data));
  ZOLT_CHECK(SDPConeAddDataMatrix(cone, blockj, vari, n, format, ops, data));
  return 0;
}

int SDPConeSetADenseVecMat(SDPCone cone, int blockj, int vari, int n, double alpha, double val[], int nnz) {
  ZOLT_CHECK(SDPConeRemoveDataMatrix(cone, blockj, vari));
  ZOLT_CHECK(SDPConeAddADenseVecMat(cone, blockj, vari, n, alpha, val, nnz));
  return 0;
}

int SDPConeAddConstantMat(SDPCone cone, int blockj, int vari, int n, double value) {
  char format = 'P';
  ZOLTDataMatOps *ops = 0;
  void *data = 0;
  ZOLTLogMessage(0, 20, "Add allsame matrix:  Block: %d, Variable %d, size: %d, Elements: %4.4e .\n", blockj, vari,
                 n, value);
  ZOLT_CHECK(data_format(cone, blockj, &format));
  // One number stands for all the elements, so this single test replaces the loops of the sparse
  // and dense constructors.
  if (!std::isfinite(value)) ZOLT_ERROR(1, "Data matrix of Block %d, Variable %d: element is not a finite number\n", blockj, vari);
  if (n < 0) ZOLT_ERROR(ZOLT_ERR_DIMENSION, "Constant matrix of Block %d, Variable %d: order %d is negative\n", blockj, vari, n);
  ZOLT_CHECK(ZOLTGetConstantMat(n, value, format, &ops, &data));
  ZOLT_CHECK(SDPConeAddDataMatrix(cone, blockj, vari, n, format, ops, data));
  return 0;
}

int SDPConeSetConstantMat(SDPCone cone, int blockj, int vari, int n, double value) {
  ZOLT_CHECK(SDPConeRemoveDataMatrix(cone, blockj, vari));
  ZOLT_CHECK(SDPConeAddConstantMat(cone, blockj, vari, n, value));
  return 0;
}

// The matrix goes in through SDPConeSetRMatrix instead of SDPConeAddDataMatrix, so the caller
// gives no variable number and there is no separate removal step here.
int SDPConeSetRIdentity(SDPCone cone, int blockj, int n, double value) {
  char format = 'P';
  ZOLTDataMatOps *ops = 0;
  void *data = 0;
  ZOLT_CHECK(data_format(cone, blockj, &format));
  if (!std::isfinite(value)) ZOLT_ERROR(1, "Penalty matrix of Block %d: multiple is not a finite number\n", blockj);
  if (n < 0) ZOLT_ERROR(ZOLT_ERR_DIMENSION, "Penalty matrix of Block %d: order %d is negative\n", blockj, n);
  ZOLT_CHECK(ZOLTSetIdentityP(n, value, &ops, &data));
  ZOLT_CHECK(SDPConeSetRMatrix(cone, blockj, n, format, ops, data));
  return 0;
}

} /* extern "C" */
