/* Sparse Delta S over a fixed pattern of the lower triangle by rows.  The
 * diagonal is stored at half its value: the product and the quadratic form
 * then treat every stored value as a symmetric pair. */
#include "spds.h"
#include "zoltdispatch.h"

#include <string.h>

static int SpDSCheckVectors(const SpDSMat *A, const double x[], const double y[], int n) {
  if (n != A->n) return 1;
  if (n > 0 && (!x || !y)) return ZOLT_ERR_DIMENSION;
  return 0;
}

static int SpDSSetArray(void *AA, double v[], int nn, int n) {
  SpDSMat *A = (SpDSMat *)AA;
  long need = (long)A->n * (A->n + 1) / 2;
  if (nn < need || (need > 0 && !v))
    ZOLT_ERROR(1, "Array of length %d given to a matrix of order %d (needs %ld)\n", v ? nn : 0, A->n, need);
  for (int i = 0; i < A->n; i++) {
    const double *row = v + (long)i * (i + 1) / 2; /* packed entries (j, i), j <= i */
    for (int k = A->row_start[i]; k < A->row_start[i + 1]; k++) {
      int j = A->columns[k];
      A->entries[k] = (j == i) ? 0.5 * row[j] : row[j];
    }
  }
  return 0;
}

static int SpDSMult(void *AA, double x[], double y[], int n) {
  SpDSMat *A = (SpDSMat *)AA;
  int info = SpDSCheckVectors(A, x, y, n);
  if (info) return info;
  if (n > 0) memset(y, 0, sizeof(double) * (size_t)n);
  /* Row i adds to y[i] and to y[j], j <= i, in stored order.  y[i] is summed
   * in a register (rows before i never touch it), which keeps the order of
   * its additions and spares a round trip through memory for each entry. */
  for (int i = 0; i < n; i++) {
    const double xi = x[i];
    double yi = 0.0;
    for (int k = A->row_start[i]; k < A->row_start[i + 1]; k++) {
      int j = A->columns[k];
      double a = A->entries[k];
      if (j == i)
        yi += xi * a;
      else
        y[j] += xi * a;
      yi += x[j] * a;
    }
    y[i] = yi;
  }
  return 0;
}

static int SpDSVecVec(void *AA, double x[], int n, double *v) {
  SpDSMat *A = (SpDSMat *)AA;
  double sum = 0.0;
  int info = SpDSCheckVectors(A, x, x, n);
  if (info) return info;
  for (int i = 0; i < n; i++) {
    double rs = 0.0;
    for (int k = A->row_start[i]; k < A->row_start[i + 1]; k++) rs += A->entries[k] * x[A->columns[k]];
    sum += 2.0 * x[i] * rs;
  }
  *v = sum;
  return 0;
}

static int SpDSZeroEntries(void *AA) {
  SpDSMat *A = (SpDSMat *)AA;
  int total = A->row_start[A->n];
  if (total > 0) memset(A->entries, 0, sizeof(double) * (size_t)total);
  return 0;
}

static int SpDSGetSize(void *AA, int *n) {
  *n = ((SpDSMat *)AA)->n;
  return 0;
}

static int SpDSView(void *AA) {
  SpDSMat *A = (SpDSMat *)AA;
  for (int i = 0; i < A->n; i++) {
    ZOLTHostPrintf("Row %d: ", i);
    for (int k = A->row_start[i]; k < A->row_start[i + 1]; k++) {
      int j = A->columns[k];
      ZOLTHostPrintf("%d: %4.4e  ", j, (j == i) ? 2.0 * A->entries[k] : A->entries[k]);
    }
    ZOLTHostPrintf("\n");
  }
  return 0;
}

static int SpDSDestroy(void *AA) {
  SpDSMat *A = (SpDSMat *)AA;
  ZOLT_FREE(A->entries);
  ZOLT_FREE(A->columns);
  ZOLT_FREE(A->row_start);
  ZOLT_FREE(A);
  return 0;
}


static int SpDSOpsInitialize(ZOLTDSMatOps *ops) {
  ZOLT_CHECK(ZOLTDSMatOpsReset(ops));
  ops->id = 6;
  ops->zeroentries = SpDSZeroEntries;
  ops->mult = SpDSMult;
  ops->getsize = SpDSGetSize;
  ops->setarray = SpDSSetArray;
  ops->vecvec = SpDSVecVec;
  ops->view = SpDSView;
  ops->destroy = SpDSDestroy;
  ops->name = "SPARSE, SYMMETRIC MATRIX";
  return 0;
}


int ZOLTCreateSparseDSMat(int n, const int counts[], const int cols[], int total, ZOLTDSMatOps **ops, void **data) {
  SpDSMat *A;
  long sum = 0;
  if (n < 0 || total < 0) ZOLT_ERROR(1, "Invalid matrix order %d or number of entries %d\n", n, total);
  if ((n > 0 && !counts) || (total > 0 && !cols)) ZOLT_ERROR(1, "Sparsity pattern without its arrays\n");
  /* The pattern must describe the lower triangle row by row. */
  for (int i = 0; i < n; i++) {
    if (counts[i] < 0 || counts[i] > i + 1 || sum + counts[i] > total)
      ZOLT_ERROR(ZOLT_ERR_NO_ARRAY, "Invalid count %d of entries in row %d of %d\n", counts[i], i, n);
    for (long k = sum; k < sum + counts[i]; k++)
      if (cols[k] < 0 || cols[k] > i) ZOLT_ERROR(ZOLT_ERR_NO_ARRAY, "Invalid column %d in row %d\n", cols[k], i);
    sum += counts[i];
  }
  if (sum != total) ZOLT_ERROR(ZOLT_ERR_NO_ARRAY, "Rows hold %ld entries, not %d\n", sum, total);

  ZOLT_CALLOC(A, SpDSMat, 1);
  A->n = n;
  A->entries = (double *)ZOLTAllocate(total, sizeof(double));
  A->columns = (int *)ZOLTAllocate(total, sizeof(int));
  A->row_start = (int *)ZOLTAllocate(n + 1, sizeof(int));
  if (!A->row_start || (total > 0 && (!A->entries || !A->columns))) {
    SpDSDestroy(A);
    ZOLT_TRACE();
    return 1;
  }
  if (total > 0) memcpy(A->columns, cols, sizeof(int) * (size_t)total);
  for (int i = 0; i < n; i++) A->row_start[i + 1] = A->row_start[i] + counts[i];
  *ops = ZOLTTableOnce<ZOLTDSMatOps, SpDSOpsInitialize>();
  *data = A;
  return 0;
}
