/* c*11' of order n on packed arrays.  Its single eigenpair uses the
 * unnormalised all-ones vector: c*11' = c*u*u' with u = 1. */
#include "onemat.h"
#include "zoltdispatch.h"

#include <string.h>

// The array must hold the whole packed triangle, n(n+1)/2 entries, because the loops over it visit
// every one. A null array is accepted only for order 0, and is reported as length 0 otherwise.
static int ConstantCheckPacked(const ConstantMat *A, const double x[], int nn) {
  long need = A->n > 0 ? (long)A->n * (A->n + 1) / 2 : 0;
  if (nn < need || (need > 0 && !x))
    ZOLT_ERROR(1, "Array of length %d given to a matrix of order %d (needs %ld)\n", x ? nn : 0, A->n, need);
  return 0;
}

static int ConstantCheckVector(const ConstantMat *A, const void *x, int n) {
  if (A->n > 0 && (!x || n < A->n)) ZOLT_ERROR(1, "Vector of length %d given to a matrix of order %d\n", x ? n : 0, A->n);
  return 0;
}

static int ConstantAddMultiple(void *AA, double a, double y[], int nn, int n) {
  ConstantMat *A = (ConstantMat *)AA;
  long len = (long)A->n * (A->n + 1) / 2;
  ZOLT_CHECK(ConstantCheckPacked(A, y, nn));
  // Each packed entry stands for both (i, j) and (j, i), so it gets a*c once, the diagonal
  // included.
  for (long k = 0; k < len; k++) y[k] += a * A->value;
  return 0;
}

// Doubling the sum counts each off-diagonal entry for both triangles, and it doubles the diagonal
// as well, so x must hold the diagonal halved for a true trace. With c = 2 and x = {1, 3, 4}:
// 2*2*8 = 32.
static int ConstantDot(void *AA, double x[], int nn, int n, double *v) {
  ConstantMat *A = (ConstantMat *)AA;
  long len = (long)A->n * (A->n + 1) / 2;
  double sum = 0.0;
  ZOLT_CHECK(ConstantCheckPacked(A, x, nn));
  for (long k = 0; k < len; k++) sum += x[k];
  *v = 2.0 * A->value * sum;
  return 0;
}

// Uses x'(c*11')x = c*(sum of x)^2, so one pass over x is enough. For c = 2 and x = (1, 2, 3) this
// gives 2*36 = 72.
static int ConstantVecVec(void *AA, double x[], int n, double *v) {
  ConstantMat *A = (ConstantMat *)AA;
  double sum = 0.0;
  ZOLT_CHECK(ConstantCheckVector(A, x, n));
  for (int i = 0; i < A->n; i++) sum += x[i];
  *v = A->value * sum * sum;
  return 0;
}

static int ConstantFactor(void *AA) { return 0; }

// The rank is 1 whatever the order or value, so pair 0 is the only one geteig accepts.
static int ConstantGetRank(void *AA, int *rank, int n) {
  *rank = 1;
  return 0;
}

static int ConstantGetEig(void *AA, int k, double *lambda, double v[], int n, int ind[], int *nind) {
  ConstantMat *A = (ConstantMat *)AA;
  // Any other index is an error here, and no output is written.
  if (k != 0) return 1;
  ZOLT_CHECK(ConstantCheckVector(A, v, n));
  ZOLT_CHECK(ConstantCheckVector(A, ind, n));
  // For order 0 the checks let any n pass, and a negative one would turn into a huge size_t.
  if (n > 0) memset(v, 0, sizeof(double) * (size_t)n);
  for (int i = 0; i < A->n; i++) {
    v[i] = 1.0;
    ind[i] = i;
  }
  *nind = A->n;
  *lambda = A->value;
  return 0;
}

static int ConstantFNorm2(void *AA, int n, double *v) {
  ConstantMat *A = (ConstantMat *)AA;
  *v = (double)A->n * A->n * A->value * A->value;
  return 0;
}

static int ConstantRowNonzeros(void *AA, int row, int nz[], int *nnz, int n) {
  ConstantMat *A = (ConstantMat *)AA;
  ZOLT_CHECK(ConstantCheckVector(A, nz, n));
  // Every row is full, so the row number plays no part: each of the n column counters goes up by
  // one.
  for (int i = 0; i < A->n; i++) nz[i]++;
  *nnz = A->n;
  return 0;
}

static int ConstantCountNonzeros(void *AA, int *nnz, int n) {
  *nnz = ((ConstantMat *)AA)->n;
  return 0;
}

static int ConstantTest(void *AA) { return 0; }

static int ConstantView(void *AA) {
  ConstantMat *A = (ConstantMat *)AA;
  ZOLTHostPrintf("All entries of matrix equal: %4.4e\n", A->value);
  return 0;
}

static int ConstantDestroy(void *AA) {
  ConstantMat *A = (ConstantMat *)AA;
  ZOLT_FREE(A);
  return 0;
}


static int ZOLTGetConstantMatOps(ZOLTDataMatOps *ops) {
  ZOLT_CHECK(ZOLTDataMatOpsReset(ops));
  ops->id = 14;
  ops->addmultiple = ConstantAddMultiple;
  ops->dot = ConstantDot;
  ops->getrank = ConstantGetRank;
  ops->geteig = ConstantGetEig;
  ops->vecvec = ConstantVecVec;
  ops->factor1 = ConstantFactor;
  ops->fnorm2 = ConstantFNorm2;
  ops->rownonzeros = ConstantRowNonzeros;
  ops->countnonzeros = ConstantCountNonzeros;
  ops->test = ConstantTest;
  ops->destroy = ConstantDestroy;
  ops->view = ConstantView;
  ops->name = "ALL ELEMENTS THE SAME";
  return 0;
}


int ZOLTGetConstantMat(int n, double value, char format, ZOLTDataMatOps **ops, void **data) {
  ConstantMat *A;
  // Order and format are checked before the allocation, so a refused call leaves nothing to free.
  if (n < 0) ZOLT_ERROR(1, "Invalid matrix order: %d\n", n);
  /* Only the packed layout of the block's arrays is implemented. */
  if (format != 'P') ZOLT_ERROR(1, "Storage format %c not supported for a constant matrix\n", format);
  ZOLT_CALLOC(A, ConstantMat, 1);
  A->value = value;
  A->format = format;
  A->n = n;
  if (ops) *ops = ZOLTTableOnce<ZOLTDataMatOps, ZOLTGetConstantMatOps>();
  if (data) *data = A;
  return 0;
}
