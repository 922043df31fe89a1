/* Dense symmetric matrices in full column-major storage, upper triangle
 * significant, factored as D M D = U'U by dpotrf with d_i = 1/sqrt(|m_ii|).
 * Here: the record, the dense dual slack matrix of large blocks (its arrays
 * are exchanged with the cone as packed columns) and the dense symmetric
 * eigen-decompositions. */
#include "dufull.h"

#include <cmath>
#include <cstring>

#include "smallblas.h"
#include "zoltblas.h"
#include "zoltdispatch.h"
#include "zoltthreads.h"

extern "C" int DenseUMatLeadingDimension(int n) {
  if (n <= 0) return 1;
  int lda = n;
  if (n > 8 && (n % 2) == 1) lda++;
  if (n > 100) lda = ((lda + 7) / 8) * 8;
  return lda;
}

extern "C" int DenseUMatCreateWData(int n, int leading_dim, double v[], int nn, DenseUMat **M) {
  *M = 0;
  if (n < 0) n = 0;
  if ((long)nn < (long)n * n || leading_dim < (n > 0 ? n : 1)) {
    ZOLTPrintError(0, "ZOLTLAPACKROUTINE", __LINE__, ZOLT_FILE_NAME, "Array must have length of : %d \n", n * n);
    return ZOLT_ERR_NO_ARRAY;
  }
  DenseUMat *A = (DenseUMat *)ZOLTAllocate(1, sizeof(DenseUMat));
  if (!A) {
    ZOLTTraceError("ZOLTLAPACKROUTINE", __LINE__, ZOLT_FILE_NAME);
    return 1;
  }
  if (n > 0) {
    A->diag_scale = (double *)ZOLTAllocate(n, sizeof(double));
    A->work = (double *)ZOLTAllocate(n, sizeof(double));
    if (!A->diag_scale || !A->work) {
      ZOLT_FREE(A->diag_scale);
      ZOLT_FREE(A->work);
      ZOLT_FREE(A);
      ZOLTTraceError("ZOLTLAPACKROUTINE", __LINE__, ZOLT_FILE_NAME);
      return 1;
    }
    for (int i = 0; i < n; i++) A->diag_scale[i] = 1.0;
  }
  A->triangle = 'U';
  A->leading_dim = leading_dim;
  A->entries = v;
  A->inverse_entries = 0;
  A->use_scaling = 1;
  A->n = n;
  A->owns_entries = 0;
  A->state = 0;
  *M = A;
  return 0;
}

extern "C" void DenseUMatScale(DenseUMat *A) {
  long lda = A->leading_dim;
  double *a = A->entries, *d = A->diag_scale;
  if (A->use_scaling) {
    for (int i = 0; i < A->n; i++) {
      double mii = a[(long)i * lda + i];
      d[i] = (mii == 0.0) ? 1.0 : 1.0 / std::sqrt(std::fabs(mii));
    }
    /* Entry by entry, so on the threads for large orders alike. */
    ZOLTForEach(A->n > ZOLT_DENSE_WHOLE, A->n, 64, [a, d, lda](int j) {
      double *col = a + (long)j * lda;
      for (int i = 0; i <= j; i++) col[i] *= d[i] * d[j];
    });
  }
}

extern "C" int DenseUMatFactor(DenseUMat *A, int *flag) {
  ffinteger n = A->n, lda = A->leading_dim, info = 0;
  DenseUMatScale(A);
  if (n > 0) dpotrf_(&A->triangle, &n, A->entries, &lda, &info);
  *flag = (int)info;
  A->state = 2;
  return 0;
}

extern "C" int DenseUMatDestroy(DenseUMat *A) {
  if (!A) return 0;
  if (A->owns_entries) ZOLT_FREE(A->entries);
  ZOLT_FREE(A->diag_scale);
  ZOLT_FREE(A->work);
  ZOLT_FREE(A->panel);
  ZOLT_FREE(A->tri);
  ZOLT_FREE(A);
  return 0;
}

namespace {

inline long packed_size(int n) { return n > 0 ? (long)n * (n + 1) / 2 : 0; }

int DUDualSetArray(void *ctx, double v[], int nn, int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (v != A->entries) {
    if (n != A->n || nn < packed_size(A->n) || (A->n > 0 && !v))
      ZOLT_ERROR(1, "Array must have length of : %d \n", (int)packed_size(A->n));
    for (int j = 0; j < A->n; j++)
      std::memcpy(A->entries + (long)j * A->leading_dim, v + (long)j * (j + 1) / 2, (size_t)(j + 1) * sizeof(double));
  }
  A->state = 1;
  return 0;
}

int DUDualFactor(void *ctx, int *flag) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (A->n > ZOLT_DENSE_WHOLE) return DenseUMatTiledFactor(A, flag);
  return DenseUMatFactor(A, flag);
}

/* (U'U)^{-1} = W W' with W = U^{-1}, into the upper triangle of inv (leading
 * dimension lda), by tiles: W column chunk by column chunk (U^{-1} e_c
 * vanishes below c), then each upper tile (I, J) of W W' as the sum over
 * K >= J of W_IK W_JK' in the order of K.  The tiles are fixed by the
 * order, so the inverse is the same at any number of threads; the flops are
 * dpotri's. */
void DUDualInvertByTiles(DenseUMat *A, double *inv) {
  /* Half the factor's tiles: the sums of W W' are uneven in length, more
   * tiles keep the threads busy. */
  int n = A->n, nb = ZOLT_DENSE_TILE / 2, T = (n + nb - 1) / nb;
  ffinteger lda = A->leading_dim;
  double one = 1.0, zero = 0.0, *W = A->tri;
  auto size = [&](int i) { return i == T - 1 ? n - i * nb : nb; };
#pragma omp parallel for schedule(dynamic, 1)
  for (int c = 0; c < T; c++) {
    int c0 = c * nb;
    ffinteger cols = size(c), rows = c0 + cols;
    for (int j = c0; j < c0 + cols; j++) {
      double *col = W + (long)j * lda;
      for (int i = 0; i < n; i++) col[i] = 0.0;
      col[j] = 1.0;
    }
    dtrsm_("L", "U", "N", "N", &rows, &cols, &one, A->entries, &lda, W + (long)c0 * lda, &lda);
  }
  long npairs = (long)T * (T + 1) / 2;
#pragma omp parallel for schedule(dynamic, 1)
  for (long p = 0; p < npairs; p++) {
    int J = (int)((std::sqrt(8.0 * p + 1.0) - 1.0) / 2.0);
    while ((long)(J + 1) * (J + 2) / 2 <= p) J++;
    while ((long)J * (J + 1) / 2 > p) J--;
    int I = (int)(p - (long)J * (J + 1) / 2);
    ffinteger bi = size(I), bj = size(J);
    double *C = inv + (long)J * nb * lda + (long)I * nb;
    for (int K = J; K < T; K++) {
      ffinteger bk = size(K);
      dgemm_("N", "T", &bi, &bj, &bk, &one, W + (long)K * nb * lda + (long)I * nb, &lda,
             W + (long)K * nb * lda + (long)J * nb, &lda, K == J ? &zero : &one, C, &lda);
    }
  }
}

/* x = L^{-1} b with S = L L', L = D^{-1} U'. */
int DUDualSolveForward(void *ctx, double b[], double x[], int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (n != A->n) return 1;
  if (n <= 0) return 0;
  for (int i = 0; i < n; i++) x[i] = A->diag_scale[i] * b[i];
  ZOLTTriangularSolve('T', n, A->entries, A->leading_dim, x);
  return 0;
}

/* x = L^{-T} b. */
int DUDualSolveBackward(void *ctx, double b[], double x[], int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (n != A->n) return 1;
  if (n <= 0) return 0;
  if (x != b) std::memcpy(x, b, (size_t)n * sizeof(double));
  ZOLTTriangularSolve('N', n, A->entries, A->leading_dim, x);
  for (int i = 0; i < n; i++) x[i] *= A->diag_scale[i];
  return 0;
}

/* S^{-1} = D (DSD)^{-1} D into inverse_entries; one retry with the factor's
 * diagonal raised by 1e-11.  The inverse is made fully symmetric here, not
 * at its first product, so that the products only read it (the Newton rows
 * take them on several threads). */
int DUDualInvert(void *ctx) {
  DenseUMat *A = (DenseUMat *)ctx;
  ffinteger n = A->n, lda = A->leading_dim, info = 0;
  long size = (long)A->n * A->leading_dim;
  if (A->n <= 0) {
    A->state = 3;
    return 0;
  }
  if (!A->inverse_entries) ZOLT_ERROR(1, "Dual matrix has no array for its inverse\n");
  double *inv = A->inverse_entries, *d = A->diag_scale;
  if (A->n > ZOLT_DENSE_WHOLE && A->tri) {
    /* dpotri's test: a zero on the factor's diagonal, then the same retry. */
    for (int i = 0; i < A->n && !info; i++)
      if (A->entries[(long)i * lda + i] == 0.0) info = i + 1;
    if (info) {
      for (int i = 0; i < A->n; i++) A->entries[(long)i * lda + i] += 1.0e-11;
      info = 0;
    }
    DUDualInvertByTiles(A, inv);
  } else {
    std::memcpy(inv, A->entries, (size_t)size * sizeof(double));
    dpotri_(&A->triangle, &n, inv, &lda, &info);
    if (info) {
      for (int i = 0; i < A->n; i++) A->entries[(long)i * lda + i] += 1.0e-11;
      info = 0;
      std::memcpy(inv, A->entries, (size_t)size * sizeof(double));
      dpotri_(&A->triangle, &n, inv, &lda, &info);
    }
  }
  if (A->use_scaling) {
    for (int j = 0; j < A->n; j++) {
      double *col = inv + (long)j * lda;
      for (int i = 0; i <= j; i++) col[i] *= d[i] * d[j];
    }
  }
  for (int j = 0; j < A->n; j++)
    for (int i = 0; i < j; i++) inv[(long)i * lda + j] = inv[(long)j * lda + i];
  A->state = 4;
  return (int)info;
}

int DUDualInverseAdd(void *ctx, double alpha, double y[], int nn, int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (n != A->n || nn < packed_size(A->n)) return 1;
  if (A->n <= 0) return 0;
  if (!A->inverse_entries || !y) return ZOLT_ERR_DIMENSION;
  ffinteger one = 1;
  for (int j = 0; j < A->n; j++) {
    ffinteger len = j + 1;
    daxpy_(&len, &alpha, A->inverse_entries + (long)j * A->leading_dim, &one, y + (long)j * (j + 1) / 2, &one);
  }
  return 0;
}

/* y = S^{-1} x; the inverse is made fully symmetric before its first use. */
int DUDualInverseMultiply(void *ctx, int idx[], int count, double x[], double y[], int n) {
  DenseUMat *A = (DenseUMat *)ctx;
  if (n != A->n) return 1;
  if (n > 0 && (!x || !y)) return ZOLT_ERR_DIMENSION;
  if (n <= 0) return 0;
  if (!A->inverse_entries) return ZOLT_ERR_DIMENSION;
  int lda = A->leading_dim;
  double *inv = A->inverse_entries;
  if (A->state == 3) {
    for (int j = 0; j < n; j++)
      for (int i = 0; i < j; i++) inv[(long)i * lda + j] = inv[(long)j * lda + i];
    A->state = 4;
  }
  if (idx && count >= 0 && count < n / 4) {
    std::memset(y, 0, (size_t)n * sizeof(double));
    ffinteger nn = n, one = 1;
    for (int t = 0; t < count; t++) {
      int k = idx[t];
      if (k < 0 || k >= n) return 1;
      double xk = x[k];
      daxpy_(&nn, &xk, inv + (long)k * lda, &one, y, &one);
    }
  } else {
    ffinteger nn = n, ld = lda, one = 1;
    double alpha = 1.0, beta = 0.0;
    char trans = 'N';
    dgemv_(&trans, &nn, &nn, &alpha, inv, &ld, x, &one, &beta, y, &one);
  }
  return 0;
}

int DUDualLogDet(void *ctx, double *logdet) {
  DenseUMat *A = (DenseUMat *)ctx;
  double sum = 0.0;
  for (int i = 0; i < A->n; i++) {
    double u = A->entries[(long)i * A->leading_dim + i];
    if (!(u > 0.0)) return 1;
    sum += 2.0 * std::log(u / A->diag_scale[i]);
  }
  *logdet = sum;
  return 0;
}

int DUDualIsFull(void *ctx, int *flag) {
  *flag = 1;
  return 0;
}

int DUDualGetSize(void *ctx, int *n) {
  *n = ((DenseUMat *)ctx)->n;
  return 0;
}

int DUDualDestroy(void *ctx) { return DenseUMatDestroy((DenseUMat *)ctx); }

int DUDualView(void *ctx) {
  DenseUMat *A = (DenseUMat *)ctx;
  for (int i = 0; i < A->n; i++) {
    for (int j = 0; j < A->n; j++) {
      long pos = (i <= j) ? (long)j * A->leading_dim + i : (long)i * A->leading_dim + j;
      ZOLTHostPrintf(" %9.2e", A->entries[pos]);
    }
    ZOLTHostPrintf("\n");
  }
  return 0;
}


ZOLTDualMatOps dual_ops_table() {
  ZOLTDualMatOps t;
  ZOLTDualMatOpsReset(&t);
  t.id = 1;
  t.setarray = DUDualSetArray;
  t.choleskyfactor = DUDualFactor;
  t.choleskysolveforward = DUDualSolveForward;
  t.choleskysolvebackward = DUDualSolveBackward;
  t.invert = DUDualInvert;
  t.inverseadd = DUDualInverseAdd;
  t.inversemultiply = DUDualInverseMultiply;
  t.logdeterminant = DUDualLogDet;
  t.isfull = DUDualIsFull;
  t.getsize = DUDualGetSize;
  t.destroy = DUDualDestroy;
  t.view = DUDualView;
  t.name = "DENSE,SYMMETRIC U STORAGE";
  return t;
}

/* Built on first use (thread-safe) and never changed after. */
ZOLTDualMatOps *fill_dual_ops() { return ZOLTTableOnce<dual_ops_table>(); }

}  // namespace

extern "C" int ZOLTLAPACKSUDualMatCreate(int n, ZOLTDualMatOps **ops, void **data) {
  int lda = DenseUMatLeadingDimension(n);
  long nn = (n > 0) ? (long)n * lda : 0;
  double *v = 0;
  if (nn > 0) {
    v = (double *)ZOLTAllocate(nn, sizeof(double));
    if (!v) {
      ZOLT_TRACE();
      return 1;
    }
  }
  DenseUMat *A;
  int info = DenseUMatCreateWData(n, lda, v, (int)nn, &A);
  if (info) {
    ZOLT_FREE(v);
    ZOLT_TRACE();
    return info;
  }
  A->owns_entries = 1;
  if (n > ZOLT_DENSE_WHOLE) {
    A->tri = (double *)ZOLTAllocate(nn, sizeof(double));
    if (!A->tri) {
      DenseUMatDestroy(A);
      ZOLT_TRACE();
      return 1;
    }
  }
  *ops = fill_dual_ops();
  *data = A;
  return 0;
}

extern "C" int ZOLTLAPACKSUDualMatCreate2P(int n, ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2,
                                           void **data2) {
  ZOLT_CHECK(ZOLTLAPACKSUDualMatCreate(n, ops1, data1));
  int info = ZOLTLAPACKSUDualMatCreate(n, ops2, data2);
  if (info) {
    DenseUMatDestroy((DenseUMat *)*data1);
    *data1 = 0;
    ZOLT_TRACE();
    return info;
  }
  DenseUMat *A1 = (DenseUMat *)*data1, *A2 = (DenseUMat *)*data2;
  A1->inverse_entries = A2->entries;
  A2->inverse_entries = A1->entries;
  return 0;
}

namespace {

/* dsyev with the caller's work area, or one of its own when that is too small. */
int eig_dsyev(double A[], int n, double W[], double work[], int lwork) {
  ffinteger nn = n, lda = n > 1 ? n : 1, info = 0;
  char jobz = 'V', uplo = 'U';
  double *own = 0;
  int need = 3 * n - 1 > 1 ? 3 * n - 1 : 1;
  if (!work || lwork < need) {
    /* Ask for the optimal size, then allocate it. */
    double query = 0.0;
    ffinteger lq = -1;
    dsyev_(&jobz, &uplo, &nn, A, &lda, W, &query, &lq, &info);
    int size = (info == 0 && query > need) ? (int)query : need;
    own = (double *)ZOLTAllocate(size, sizeof(double));
    if (!own) {
      ZOLT_TRACE();
      return 1;
    }
    work = own;
    lwork = size;
    info = 0;
  }
  ffinteger lw = lwork;
  dsyev_(&jobz, &uplo, &nn, A, &lda, W, work, &lw, &info);
  ZOLT_FREE(own);
  return (int)info;
}

/* LAPACK's eigen-solvers may loop without end on a value that is not a
 * finite number, so such a matrix is refused before the call. */
int check_finite(const double A[], int n) {
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++)
      if (!std::isfinite(A[(long)j * n + i]))
        ZOLT_ERROR(1, "Matrix entry (%d,%d) is not a finite number\n", i, j);
  return 0;
}

}  // namespace

extern "C" int ZOLTEigenDecompose(double A[], int n, double Z[], int nZ, int isuppz[], int nisuppz, double W[], int nW,
                                  double work[], int lwork, int iwork[], int liwork) {
  if (n <= 0) return 0;
  ZOLT_CHECK(check_finite(A, n));
  long nsq = (long)n * n;
  /* isuppz needs 2n entries, which n*n does not cover for n = 1. */
  if (n < nW / 2.5 || liwork < 10 * n + 1 || lwork < 26 * n + 1 || nZ < nsq || nisuppz < nsq ||
      nisuppz < 2 * n || !Z || !isuppz || !work || !iwork) {
    return eig_dsyev(A, n, W, work, lwork);
  }
  ffinteger nn = n, lda = n, ldz = n, il = 1, iu = n, found = 0, info = 0;
  ffinteger lw = lwork, liw = liwork;
  double vl = -1.0e10, vu = 1.0e10, abstol = 0.0;
  char jobz = 'V', range = 'A', uplo = 'U';
  dsyevr_(&jobz, &range, &uplo, &nn, A, &lda, &vl, &vu, &il, &iu, &abstol, &found, W, Z, &ldz, isuppz, work, &lw,
          iwork, &liw, &info);
  if (info == 0) std::memcpy(A, Z, (size_t)nsq * sizeof(double));
  return (int)info;
}

extern "C" int ZOLTEigenDecomposeBasic(double A[], int n, double Z[], int nZ, int isuppz[], int nisuppz, double W[],
                                       int nW, double work[], int lwork, int iwork[], int liwork) {
  if (n <= 0) return 0;
  ZOLT_CHECK(check_finite(A, n));
  return eig_dsyev(A, n, W, work, lwork);
}
