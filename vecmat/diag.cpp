/* Diagonal S and Delta S.  S = D is "factored" as L L' with L = D and L' = I,
 * so the forward solve divides by d and the backward solve is the identity;
 * the factorisation itself is only a positivity test.  Arrays exchanged with
 * the cone layer are packed (diagonal entry i at i(i+3)/2). */
#include "diag.h"
#include "zoltdispatch.h"

#include <math.h>
#include <string.h>

// On success *M receives a record that owns its array; on failure *M stays as it was and nothing
// remains allocated.
static int DiagMatCreate(int n, DiagMat **M) {
  DiagMat *A;
  if (n < 0) ZOLT_ERROR(1, "Invalid matrix order: %d\n", n);
  ZOLT_CALLOC(A, DiagMat, 1);
  A->diag = (double *)ZOLTAllocate(n, sizeof(double));
  if (n > 0 && !A->diag) {
    ZOLT_FREE(A);
    ZOLT_TRACE();
    return 1;
  }
  A->n = n;
  A->owns_diag = 1;
  *M = A;
  return 0;
}

static int DiagMatFree(void *AA) {
  DiagMat *A = (DiagMat *)AA;
  if (A->owns_diag) ZOLT_FREE(A->diag);
  ZOLT_FREE(A);
  return 0;
}

/* Vectors of the matrix's order: 1 for another length, 3 for a missing array. */
static int DiagCheckVectors(const DiagMat *A, const double x[], const double y[], int n) {
  if (n != A->n) return 1;
  if (n > 0 && (!x || !y)) return ZOLT_ERR_DIMENSION;
  return 0;
}

// Longer arrays than needed are accepted. Order 3 needs 3*4/2 = 6 values, so nn = 5 is refused and
// nn = 10 passes; order 0 may come with a null array. The product is formed in long so that a
// large order does not overflow int.
static int DiagCheckPacked(const DiagMat *A, const double v[], int nn) {
  long need = (long)A->n * (A->n + 1) / 2;
  if (nn < need || (need > 0 && !v))
    ZOLT_ERROR(1, "Array of length %d given to a matrix of order %d (needs %ld)\n", v ? nn : 0, A->n, need);
  return 0;
}

// Copies the packed positions 0, 2, 5, 9, ... and neither reads nor checks the off-diagonal
// entries. The length is tested against the stored order; n takes no part.
static int DiagSetArray(void *AA, double v[], int nn, int n) {
  DiagMat *A = (DiagMat *)AA;
  ZOLT_CHECK(DiagCheckPacked(A, v, nn));
  for (int i = 0; i < A->n; i++) A->diag[i] = v[(long)i * (i + 3) / 2];
  return 0;
}

/* flag = 1 + the first position whose entry is not positive (NaN included), or 0. */
static int DiagCholeskyFactor(void *AA, int *flag) {
  // The return value is 0 even when the test fails, so callers must look at flag: the diagonal 2,
  // -1, 3 gives flag 2. The values are not changed, and the solves divide by d itself.
  DiagMat *A = (DiagMat *)AA;
  *flag = 0;
  for (int i = 0; i < A->n; i++) {
    if (!(A->diag[i] > 0)) {
      *flag = i + 1;
      break;
    }
  }
  return 0;
}

static int DiagSolveForward(void *AA, double b[], double x[], int n) {
  DiagMat *A = (DiagMat *)AA;
  int info = DiagCheckVectors(A, b, x, n);
  if (info) return info;
  // Relies on nonzero entries, which flag 0 from DiagCholeskyFactor establishes. x may be the same
  // array as b.
  for (int i = 0; i < n; i++) x[i] = b[i] / A->diag[i];
  return 0;
}

static int DiagSolveBackward(void *AA, double b[], double x[], int n) {
  DiagMat *A = (DiagMat *)AA;
  int info = DiagCheckVectors(A, b, x, n);
  if (info) return info;
  if (x != b && n > 0) memmove(x, b, sizeof(double) * (size_t)n);
  return 0;
}

// Nothing is stored: DiagInverseAdd and DiagInverseMultiply divide by the diagonal when they run,
// so they follow its current values.
static int DiagInvert(void *AA) { return 0; }

static int DiagInverseAdd(void *AA, double alpha, double y[], int nn, int n) {
  DiagMat *A = (DiagMat *)AA;
  ZOLT_CHECK(DiagCheckPacked(A, y, nn));
  // The inverse is diagonal too, so the off-diagonal entries of y stay as they are. With alpha = 2
  // and d_1 = 4, y[2] grows by 0.5.
  for (int i = 0; i < A->n; i++) y[(long)i * (i + 3) / 2] += alpha / A->diag[i];
  return 0;
}

/* y = S^{-1} x for x whose nonzeros are at the listed positions. */
static int DiagInverseMultiply(void *AA, int idx[], int count, double x[], double y[], int n) {
  DiagMat *A = (DiagMat *)AA;
  int info = DiagCheckVectors(A, x, y, n);
  if (info) return info;
  // y is cleared before x is read, so the two must be separate arrays.
  if (n > 0) memset(y, 0, sizeof(double) * (size_t)n);
  if (count > 0 && !idx) return ZOLT_ERR_DIMENSION;
  for (int t = 0; t < count; t++) {
    int k = idx[t];
    // Positions outside 0..n-1 are skipped. A repeated position does no harm, since the entry is
    // assigned and not added to.
    if (k >= 0 && k < n) y[k] = x[k] / A->diag[k];
  }
  return 0;
}

static int DiagLogDeterminant(void *AA, double *logdet) {
  DiagMat *A = (DiagMat *)AA;
  double sum = 0.0;
  for (int i = 0; i < A->n; i++) {
    // For a non-positive or NaN entry the result is 1 and *logdet stays unwritten.
    if (!(A->diag[i] > 0)) return 1;
    sum += log(A->diag[i]);
  }
  *logdet = sum;
  return 0;
}

static int DiagIsFull(void *AA, int *full) {
  *full = 1;
  return 0;
}

static int DiagGetSize(void *AA, int *n) {
  *n = ((DiagMat *)AA)->n;
  return 0;
}

static int DiagView(void *AA) {
  DiagMat *A = (DiagMat *)AA;
  for (int i = 0; i < A->n; i++) ZOLTHostPrintf(" %9.1e \n", A->diag[i]);
  return 0;
}

static int DiagZeroEntries(void *AA) {
  DiagMat *A = (DiagMat *)AA;
  if (A->n > 0) memset(A->diag, 0, sizeof(double) * (size_t)A->n);
  return 0;
}

static int DiagDSMult(void *AA, double x[], double y[], int n) {
  DiagMat *A = (DiagMat *)AA;
  int info = DiagCheckVectors(A, x, y, n);
  if (info) return info;
  for (int i = 0; i < n; i++) y[i] = A->diag[i] * x[i];
  return 0;
}

static int DiagDSVecVec(void *AA, double x[], int n, double *v) {
  DiagMat *A = (DiagMat *)AA;
  double sum = 0.0;
  int info = DiagCheckVectors(A, x, x, n);
  if (info) return info;
  for (int i = 0; i < n; i++) sum += A->diag[i] * x[i] * x[i];
  *v = sum;
  return 0;
}

static const char kDiagName[] = "DIAGONAL";
static const int kDiagId = 9;


// Slots not assigned here keep what ZOLTDualMatOpsReset put there, so the reset has to come first.
static int DiagDualOpsInitialize(ZOLTDualMatOps *ops) {
  ZOLT_CHECK(ZOLTDualMatOpsReset(ops));
  ops->id = kDiagId;
  ops->setarray = DiagSetArray;
  ops->choleskyfactor = DiagCholeskyFactor;
  ops->choleskysolveforward = DiagSolveForward;
  ops->choleskysolvebackward = DiagSolveBackward;
  ops->invert = DiagInvert;
  ops->inverseadd = DiagInverseAdd;
  ops->inversemultiply = DiagInverseMultiply;
  ops->logdeterminant = DiagLogDeterminant;
  ops->isfull = DiagIsFull;
  ops->getsize = DiagGetSize;
  ops->destroy = DiagMatFree;
  ops->view = DiagView;
  ops->name = kDiagName;
  return 0;
}


static int DiagDSOpsInitialize(ZOLTDSMatOps *ops) {
  ZOLT_CHECK(ZOLTDSMatOpsReset(ops));
  ops->id = kDiagId;
  ops->zeroentries = DiagZeroEntries;
  ops->mult = DiagDSMult;
  ops->getsize = DiagGetSize;
  ops->setarray = DiagSetArray;
  ops->vecvec = DiagDSVecVec;
  ops->view = DiagView;
  ops->destroy = DiagMatFree;
  ops->name = kDiagName;
  return 0;
}


// The two matrices use the same operation table but separate arrays, so refilling one leaves the
// other alone. If the second cannot be made, the first is freed and the four outputs stay
// unwritten.
int ZOLTDiagDualMatCreateP(int n, ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2, void **data2) {
  DiagMat *A = 0, *B = 0;
  ZOLT_CHECK(DiagMatCreate(n, &A));
  int info = DiagMatCreate(n, &B);
  if (info) {
    DiagMatFree(A);
    ZOLT_TRACE();
    return info;
  }
  *ops1 = ZOLTTableOnce<ZOLTDualMatOps, DiagDualOpsInitialize>();
  *data1 = A;
  *ops2 = ZOLTTableOnce<ZOLTDualMatOps, DiagDualOpsInitialize>();
  *data2 = B;
  return 0;
}

int ZOLTDiagDSMatP(int n, ZOLTDSMatOps **ops, void **data) {
  DiagMat *A = 0;
  ZOLT_CHECK(DiagMatCreate(n, &A));
  *ops = ZOLTTableOnce<ZOLTDSMatOps, DiagDSOpsInitialize>();
  *data = A;
  return 0;
}
