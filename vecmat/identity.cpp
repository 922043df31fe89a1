/* d*I of order n on packed arrays (diagonal entry i at i(i+3)/2).  The
 * eigenpairs are the unit vectors, each with eigenvalue d. */
#include "identity.h"
#include "zoltdispatch.h"

#include <string.h>

// Refuses a packed array shorter than the lower triangle, n(n+1)/2 entries. For n = 3 that is 6,
// and the last diagonal entry lies at 2*5/2 = 5, so the loops below stay inside. Order 0 needs
// nothing and accepts a null array.
static int IdentityCheckPacked(const IdentityMat *A, const double x[], int nn) {
  long need = A->n > 0 ? (long)A->n * (A->n + 1) / 2 : 0;
  if (nn < need || (need > 0 && !x))
    ZOLT_ERROR(1, "Array of length %d given to a matrix of order %d (needs %ld)\n", x ? nn : 0, A->n, need);
  return 0;
}

static int IdentityCheckVector(const IdentityMat *A, const void *x, int n) {
  if (A->n > 0 && (!x || n < A->n)) ZOLT_ERROR(1, "Vector of length %d given to a matrix of order %d\n", x ? n : 0, A->n);
  return 0;
}

// Only the n diagonal places change. The loop runs to the stored order, not to the argument n.
static int IdentityAddMultiple(void *AA, double a, double y[], int nn, int n) {
  IdentityMat *A = (IdentityMat *)AA;
  ZOLT_CHECK(IdentityCheckPacked(A, y, nn));
  for (int i = 0; i < A->n; i++) y[(long)i * (i + 3) / 2] += a * A->multiple;
  return 0;
}

// The factor 2 covers the diagonal too, so the result is the trace of A X when x holds its
// diagonal halved. With d = 3 and x = {1, 5, 2}, entries 0 and 2 are read and v = 2*3*3 = 18.
static int IdentityDot(void *AA, double x[], int nn, int n, double *v) {
  IdentityMat *A = (IdentityMat *)AA;
  double sum = 0.0;
  ZOLT_CHECK(IdentityCheckPacked(A, x, nn));
  for (int i = 0; i < A->n; i++) sum += x[(long)i * (i + 3) / 2];
  *v = 2.0 * A->multiple * sum;
  return 0;
}

static int IdentityVecVec(void *AA, double x[], int n, double *v) {
  IdentityMat *A = (IdentityMat *)AA;
  double sum = 0.0;
  ZOLT_CHECK(IdentityCheckVector(A, x, n));
  for (int i = 0; i < A->n; i++) sum += x[i] * x[i];
  *v = A->multiple * sum;
  return 0;
}

/* d I as n diagonal terms of value 1 with the factor d. */
static int IdentityTerms(void *AA, int n, int *count, int *flags, int pos[], int rowcol[], double val[],
                         double *alpha) {
  IdentityMat *A = (IdentityMat *)AA;
  *count = A->n;
  *flags = ZOLT_TERMS_DOT | ZOLT_TERMS_VECVEC;
  // Without pos this is a size query: count and flags are set, alpha is not. The arrays then need
  // count entries, rowcol twice that.
  if (!pos) return 0;
  for (int i = 0; i < A->n; i++) {
    // The cast comes before the product, which leaves the int range from i = 46340 on, while its
    // half still fits.
    pos[i] = (int)((long)i * (i + 3) / 2);
    rowcol[2 * i] = i;
    rowcol[2 * i + 1] = i;
    val[i] = 1.0;
  }
  *alpha = A->multiple;
  return 0;
}

static int IdentityFactor(void *AA) { return 0; }

static int IdentityGetRank(void *AA, int *rank, int n) {
  *rank = ((IdentityMat *)AA)->n;
  return 0;
}

/* Eigenpair k is (d, e_k); any other k gives eigenvalue 0 and nothing else. */
static int IdentityGetEig(void *AA, int k, double *lambda, double v[], int n, int ind[], int *nind) {
  IdentityMat *A = (IdentityMat *)AA;
  if (k < 0 || k >= A->n) {
    *lambda = 0.0;
    return 0;
  }
  ZOLT_CHECK(IdentityCheckVector(A, v, n));
  ZOLT_CHECK(IdentityCheckVector(A, ind, n));
  // All n entries of the caller's vector are cleared, also those beyond the matrix's order. The
  // checks above give k < A->n <= n, so v[k] is in range.
  memset(v, 0, sizeof(double) * (size_t)n);
  v[k] = 1.0;
  ind[0] = k;
  *nind = 1;
  *lambda = A->multiple;
  return 0;
}

static int IdentityFNorm2(void *AA, int n, double *v) {
  IdentityMat *A = (IdentityMat *)AA;
  *v = A->multiple * A->multiple * A->n;
  return 0;
}

static int IdentityRowNonzeros(void *AA, int row, int nz[], int *nnz, int n) {
  IdentityMat *A = (IdentityMat *)AA;
  *nnz = 0;
  if (row >= 0 && row < A->n) {
    ZOLT_CHECK(IdentityCheckVector(A, nz, n));
    // Adds to the caller's counter instead of setting it, so counts can build up over several
    // matrices; nnz speaks for this matrix alone.
    nz[row]++;
    *nnz = 1;
  }
  return 0;
}

static int IdentityCountNonzeros(void *AA, int *nnz, int n) {
  *nnz = ((IdentityMat *)AA)->n;
  return 0;
}

static int IdentityView(void *AA) {
  IdentityMat *A = (IdentityMat *)AA;
  ZOLTHostPrintf("Multiple of Identity matrix: All Diagonal elements equal %8.4e \n", A->multiple);
  return 0;
}

static int IdentityDestroy(void *AA) {
  IdentityMat *A = (IdentityMat *)AA;
  ZOLT_FREE(A);
  return 0;
}


static int IdentityOpsInitializeP(ZOLTDataMatOps *ops) {
  // The reset precedes the assignments, so a slot not filled here, such as test, keeps what the
  // reset gave it.
  ZOLT_CHECK(ZOLTDataMatOpsReset(ops));
  ops->id = 12;
  ops->addmultiple = IdentityAddMultiple;
  ops->dot = IdentityDot;
  ops->getrank = IdentityGetRank;
  ops->geteig = IdentityGetEig;
  ops->vecvec = IdentityVecVec;
  ops->factor1 = IdentityFactor;
  ops->fnorm2 = IdentityFNorm2;
  ops->rownonzeros = IdentityRowNonzeros;
  ops->countnonzeros = IdentityCountNonzeros;
  ops->destroy = IdentityDestroy;
  ops->view = IdentityView;
  ops->terms = IdentityTerms;
  ops->name = "MULTIPLE OF IDENTITY";
  return 0;
}


int ZOLTSetIdentityP(int n, double d, ZOLTDataMatOps **ops, void **data) {
  IdentityMat *A;
  if (n < 0) ZOLT_ERROR(1, "Invalid matrix order: %d\n", n);
  ZOLT_CALLOC(A, IdentityMat, 1);
  A->n = n;
  A->multiple = d;
  // Either output pointer may be null. The object handed out in data is released through the
  // table's destroy slot.
  if (ops) *ops = ZOLTTableOnce<ZOLTDataMatOps, IdentityOpsInitializeP>();
  if (data) *data = A;
  return 0;
}
