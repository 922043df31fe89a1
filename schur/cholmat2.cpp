/* Sparse slack matrix S of a semidefinite block ("SPARSE PSD"), stored in the
 * sparse Cholesky package.  Always created as a pair (S and its companion)
 * over one pattern; the pair shares an explicit inverse, kept by columns,
 * whenever it fits (KeepInverse). */
#include "cholmat.h"
#include "zoltdispatch.h"

#include "zoltblas.h"
#include "zolterror.h"
#include "zolthost.h"
#include "zoltthreads.h"

#include <cstdlib>

namespace {

constexpr int kSparseDualId = 5;
constexpr const char *kSparseDualName = "SPARSE PSD";
/* Failures of the slots are reported under one name and source file. */
constexpr const char *kFailName = "ZOLTUnknownFunction";
constexpr const char *kSourceFile = "cholmat2";

typedef struct {
  CholFactor *factor;
  double *inverse; /* n x n by columns, or null; shared by the pair */
  char format;
  int n;
  int owner; /* 1: this record frees inverse */
} SparseDual;

int Fail(int line, const char *fmt, int a, int b) {
  ZOLTPrintError(1, kFailName, line, kSourceFile, fmt, a, b);
  return 1;
}

inline long Packed(int i, int j) { return (long)j * (j + 1) / 2 + i; } /* i <= j */

/* S := the packed matrix v.  Equivalent to gathering every row of S and
 * setting the factor's column from it, but reads only the stored positions;
 * every row fills a column of its own, so large orders go on the caller's
 * team of threads. */
int SetArray(void *ctx, double v[], int nn, int n) {
  SparseDual *A = (SparseDual *)ctx;
  if (A->format != 'P') return 0;
  if (n != A->n || (long)nn < (long)n * (n + 1) / 2 || (n > 0 && !v))
    return Fail(__LINE__, "Array of %d doubles for a sparse S of order %d\n", nn, A->n);
  CholFactor *cf = A->factor;
  CholZero(cf);
  ZOLTForEach(n >= 512, n, 64, [cf, v](int r) {
    int k = cf->invp[r];
    cf->diag[k] = v[Packed(r, r)];
    const int *rows = cf->usub + cf->colsub[k];
    double *x = cf->values + cf->colval[k];
    for (int q = 0; q < cf->collen[k]; q++) {
      int j = cf->perm[rows[q]];
      x[q] = j < r ? v[Packed(j, r)] : v[Packed(r, j)];
    }
  });
  return 0;
}

int Factor(void *ctx, int *flag) {
  CholFactor *cf = ((SparseDual *)ctx)->factor;
  *flag = CholFactorize(cf, cf->iwork, cf->dwork, 1) ? 1 : 0;
  return 0;
}

int CheckOrder(SparseDual *A, int n, const void *x, const void *y) {
  if (n != A->n || (n > 0 && (!x || !y))) return Fail(__LINE__, "Vector of %d for a sparse S of order %d\n", n, A->n);
  return 0;
}

int ForwardSolve(void *ctx, double b[], double x[], int n) {
  SparseDual *A = (SparseDual *)ctx;
  if (CheckOrder(A, n, b, x)) return 1;
  CholForwardSolve(A->factor, b, x);
  return 0;
}

int BackwardSolve(void *ctx, double b[], double x[], int n) {
  SparseDual *A = (SparseDual *)ctx;
  if (CheckOrder(A, n, b, x)) return 1;
  CholBackwardSolve(A->factor, b, x);
  return 0;
}

/* Solving S x = e_i for every i, all columns at once (level-3 on the dense
 * last supernode). */
int Invert(void *ctx) {
  SparseDual *A = (SparseDual *)ctx;
  if (!A->inverse) return 0;
  if (CholInvert(A->factor, A->inverse)) return Fail(__LINE__, "No work space for the inverse of order %d%d\n", A->n, 0);
  return 0;
}

/* v += a S^{-1}, v packed: column i of S^{-1}, rows 0 ... i, into packed column i. */
int InverseAdd(void *ctx, double a, double v[], int nn, int n) {
  SparseDual *A = (SparseDual *)ctx;
  if (n != A->n || (long)nn < (long)n * (n + 1) / 2 || (n > 0 && !v))
    return Fail(__LINE__, "Array of %d doubles for a sparse S of order %d\n", nn, A->n);
  ffinteger one = 1;
  if (A->inverse) {
    for (int i = 0; i < n; i++) {
      ffinteger len = i + 1;
      daxpy_(&len, &a, A->inverse + (long)i * n, &one, v + Packed(0, i), &one);
    }
    return 0;
  }
  double *x = A->factor->dwork + n; /* the solve itself works in the first half */
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < n; k++) x[k] = 0.0;
    x[i] = a;
    CholSolve(A->factor, x, x);
    double alpha = 1.0;
    ffinteger len = i + 1;
    daxpy_(&len, &alpha, x, &one, v + Packed(0, i), &one);
  }
  return 0;
}

/* x := S^{-1} b; with the explicit inverse and a short list of nonzeros of b,
 * a combination of stored columns instead of a solve. */
int InverseMultiply(void *ctx, int ind[], int nind, double b[], double x[], int n) {
  SparseDual *A = (SparseDual *)ctx;
  if (CheckOrder(A, n, b, x)) return 1;
  if (!A->inverse || nind >= n / 4 || nind < 0 || !ind) {
    if (!ZOLTInParallel()) {
      CholSolve(A->factor, b, x);
      return 0;
    }
    /* Inside a parallel region the factor's work array is shared: a private
     * one from the package's allocator. */
    double *w = (double *)std::malloc(sizeof(double) * (size_t)(n > 0 ? n : 1));
    if (!w) return Fail(__LINE__, "No work space for a solve of order %d%d\n", n, 0);
    CholSolveWith(A->factor, b, x, w);
    std::free(w);
    return 0;
  }
  for (int k = 0; k < nind; k++)
    if (ind[k] < 0 || ind[k] >= n) return Fail(__LINE__, "Index %d of a vector of order %d\n", ind[k], n);
  for (int k = 0; k < n; k++) x[k] = 0.0;
  ffinteger nn = n, one = 1;
  for (int k = 0; k < nind; k++) {
    double bi = b[ind[k]];
    daxpy_(&nn, &bi, A->inverse + (long)ind[k] * n, &one, x, &one);
  }
  return 0;
}

int LogDet(void *ctx, double *logdet) {
  SparseDual *A = (SparseDual *)ctx;
  if (CholLogDet(A->factor, logdet)) return Fail(__LINE__, "Pivot not positive in a sparse S of order %d%d\n", A->n, 0);
  return 0;
}

int IsFull(void *, int *full) {
  *full = 0;
  return 0;
}

int GetSize(void *ctx, int *n) {
  *n = ((SparseDual *)ctx)->factor->n;
  return 0;
}

int Destroy(void *ctx) {
  SparseDual *A = (SparseDual *)ctx;
  if (!A) return 0;
  CholFree(&A->factor);
  if (A->owner == 1) ZOLT_FREE(A->inverse);
  A->inverse = nullptr;
  ZOLT_FREE(A);
  return 0;
}

int View(void *ctx) {
  CholView(((SparseDual *)ctx)->factor);
  return 0;
}


int FillOps(ZOLTDualMatOps *ops) {
  ZOLT_CHECK(ZOLTDualMatOpsReset(ops));
  ops->id = kSparseDualId;
  ops->setarray = SetArray;
  ops->choleskyfactor = Factor;
  ops->choleskysolveforward = ForwardSolve;
  ops->choleskysolvebackward = BackwardSolve;
  ops->invert = Invert;
  ops->inverseadd = InverseAdd;
  ops->inversemultiply = InverseMultiply;
  ops->logdeterminant = LogDet;
  ops->isfull = IsFull;
  ops->getsize = GetSize;
  ops->destroy = Destroy;
  ops->view = View;
  ops->name = kSparseDualName;
  return 0;
}


int CreateOne(int n, int counts[], int columns[], char format, SparseDual **out) {
  *out = nullptr;
  CholFactor *cf = nullptr;
  if (!SymbProc(counts, columns, n, &cf)) ZOLT_ERROR(1, "Symbolic factorisation of a sparse S of order %d failed\n", n);
  SparseDual *A = (SparseDual *)ZOLTAllocate(1, sizeof(SparseDual));
  if (!A) {
    CholFree(&cf);
    ZOLT_TRACE();
    return 1;
  }
  A->factor = cf;
  A->inverse = nullptr;
  A->format = format;
  A->n = n;
  A->owner = 0;
  *out = A;
  return 0;
}

/* Whether the pair keeps an explicit inverse.  Every gradient needs all of
 * S^{-1} (n solves without it) and the Newton rows one solve per eigenvector
 * of the data, so computing the inverse at once is cheaper whenever it fits:
 * always for orders up to 2048 (32 MiB), and beyond that when the data's
 * rank, the penalty identity's n not counted, reaches n / 2, where the
 * Newton matrix is about as large as the inverse. */
bool KeepInverse(int n, int trank) {
  return (long)n * n <= 2048L * 2048L || (long)trank - n >= n / 2;
}

}  // namespace

extern "C" int ZOLTSparseDualMatCreate(int n, int counts[], int columns[], int trank, char format, int *nnz,
                                       ZOLTDualMatOps **ops1, void **data1, ZOLTDualMatOps **ops2, void **data2) {
  SparseDual *A = nullptr, *B = nullptr;
  *ops1 = *ops2 = nullptr;
  *data1 = *data2 = nullptr;
  if (n < 1) ZOLT_ERROR(1, "Sparse S matrix of order %d\n", n);
  ZOLT_CHECK(CreateOne(n, counts, columns, format, &A));
  if (CreateOne(n, counts, columns, format, &B)) {
    Destroy(A);
    ZOLT_TRACE();
    return 1;
  }
  *nnz = B->factor->valcap;
  if (KeepInverse(n, trank)) {
    /* Without room for the inverse both work by solves. */
    double *inv = (double *)ZOLTAllocate((long)n * n, sizeof(double));
    if (inv) {
      A->inverse = inv;
      B->inverse = inv;
      B->owner = 1;
    }
  }
  *ops1 = ZOLTTableOnce<ZOLTDualMatOps, FillOps>();
  *data1 = A;
  *ops2 = ZOLTTableOnce<ZOLTDualMatOps, FillOps>();
  *data2 = B;
  return 0;
}
