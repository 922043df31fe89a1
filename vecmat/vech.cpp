/* Sparse data matrices: nonzeros at packed-triangle positions, factored into
 * eigenpairs in one of three forms.  Diagonal matrices and matrices whose
 * nonzeros touch disjoint rows have their eigenpairs read off the nonzeros;
 * only the general form runs a dense eigen-solver, and then on the submatrix
 * of the rows the nonzeros touch. */
#include "vech.h"
#include "zoltdispatch.h"

#include <math.h>
#include <string.h>

#include "dufull.h"

/* Eigenvalues and eigenvector entries smaller than this are dropped. */
static const double kVechEigTol = 1e-12;

static inline long PackedLength(int n) { return n > 0 ? (long)n * (n + 1) / 2 : 0; }

void ZOLTVechIndexToRowCol(int k, int *row, int *col) {
  long i = (long)(sqrt(2.0 * k + 0.25) - 0.5);
  /* sqrt may round across a row boundary for large k */
  while (i > 0 && i * (i + 1) / 2 > k) i--;
  while ((i + 1) * (i + 2) / 2 <= k) i++;
  *row = (int)i;
  *col = (int)(k - i * (i + 1) / 2);
}

/* Row and column of nonzero t, kept from creation on: the inverse of the
 * packed index takes a square root, too slow for the quadratic forms. */
static inline void VechEntry(const VechMat *A, int t, int *i, int *j) {
  *i = A->rowcol[2 * t];
  *j = A->rowcol[2 * t + 1];
}

static inline int KeepEntry(double u) { return !(fabs(u) < kVechEigTol); }

/* A packed array of the matrix's order, as AddMultiple and Dot need. */
static int VechCheckPacked(const VechMat *A, const double x[], int nn) {
  long need = PackedLength(A->n);
  if (nn < need || (need > 0 && !x))
    ZOLT_ERROR(1, "Array of length %d given to a matrix of order %d (needs %ld)\n", x ? nn : 0, A->n, need);
  return 0;
}

/* A vector of at least the matrix's order. */
static int VechCheckVector(const VechMat *A, const void *x, int n) {
  if (A->n > 0 && (!x || n < A->n)) ZOLT_ERROR(1, "Vector of length %d given to a matrix of order %d\n", x ? n : 0, A->n);
  return 0;
}

static void VechEigDestroy(VechEig *E) {
  ZOLT_FREE(E->eig_values);
  ZOLT_FREE(E->eig_vectors);
  ZOLT_FREE(E->eig_rows);
  ZOLT_FREE(E->eig_ends);
  E->eig_count = 0;
}

/* Space for count eigenpairs with entries nonzero entries in all; dense
 * storage when more than a quarter of the entries are nonzero. */
static int ZOLTCreateVechMatEigs(VechEig *E, int count, int entries, int n) {
  int dense = entries > (long)count * n / 4;
  E->eig_count = count;
  E->eig_values = (double *)ZOLTAllocate(count, sizeof(double));
  if (dense) {
    E->eig_vectors = (double *)ZOLTAllocate((long)count * n, sizeof(double));
  } else {
    E->eig_vectors = (double *)ZOLTAllocate(entries, sizeof(double));
    E->eig_rows = (int *)ZOLTAllocate(entries, sizeof(int));
    E->eig_ends = (int *)ZOLTAllocate(count, sizeof(int));
  }
  if (count > 0 && (!E->eig_values || !E->eig_vectors || (!dense && (!E->eig_rows || !E->eig_ends)))) {
    VechEigDestroy(E);
    ZOLT_TRACE();
    return 1;
  }
  ZOLTLog(49, " Data Mat has %d eigenvalues: \n", count);
  return 0;
}

/* F := the r x r column-major submatrix of the touched rows. */
static void VechFillReduced(const VechMat *A, const int rowmap[], int r, double F[]) {
  memset(F, 0, sizeof(double) * (size_t)r * (size_t)r);
  for (int t = 0; t < A->count; t++) {
    int i, j;
    VechEntry(A, t, &i, &j);
    int ii = rowmap[i], jj = rowmap[j];
    F[ii + (long)jj * r] += A->values[t];
    if (i != j) F[jj + (long)ii * r] += A->values[t];
  }
}

/* The general form.  rowcount holds 3n ints: the touch count of every row,
 * then room for the map to reduced rows and the map back. */
static int VechMatComputeEigs(VechMat *A, int rowcount[], double work1[], int nn, double W[], int nW, double work2[],
                              int lwork, int iwork[], int liwork) {
  int n = A->n, *rowmap = rowcount + n, *rowback = rowcount + 2 * n, r = 0, info = 0;
  for (int i = 0; i < n; i++) {
    if (rowcount[i] > 0) {
      rowmap[i] = r;
      rowback[r] = i;
      r++;
    }
  }
  long rr = (long)r * r, nsupport = rr > 2L * r ? rr : 2L * r;
  double *F = 0, *Z = 0, *ownW = 0, *ownwork = 0;
  int *support = 0, *ownsupport = 0, kept = 0, entries = 0, pos = 0, kk = 0;

  F = (double *)ZOLTAllocate(rr, sizeof(double));
  Z = (double *)ZOLTAllocate(rr, sizeof(double));
  if (!F || !Z) goto nomemory;
  /* The integer support array of the eigensolver is its own: the double
   * work (the caller's X array) is never reused as ints. */
  support = ownsupport = (int *)ZOLTAllocate(nsupport, sizeof(int));
  if (!support) goto nomemory;
  /* Substitute work areas when the caller's are missing or too short for
   * any solver path, so LAPACK never writes past them. */
  if (!W || nW < r) {
    W = ownW = (double *)ZOLTAllocate(r, sizeof(double));
    if (!W) goto nomemory;
    nW = n;
  }
  if (!work2 || lwork < 3 * r) {
    lwork = 26 * r + 1;
    work2 = ownwork = (double *)ZOLTAllocate(lwork, sizeof(double));
    if (!work2) goto nomemory;
  }
  if (!iwork) liwork = 0;

  VechFillReduced(A, rowmap, r, F);
  info = ZOLTEigenDecompose(F, r, Z, (int)rr, support, (int)nsupport, W, nW, work2, lwork, iwork, liwork);
  if (info) {
    VechFillReduced(A, rowmap, r, F);
    info = ZOLTEigenDecomposeBasic(F, r, Z, (int)rr, support, (int)nsupport, W, r, work2, lwork, iwork, liwork);
    if (info) {
      ZOLT_PRINT_ERROR("Eigenvalue computation of a data matrix failed, LAPACK info %d\n", info);
      goto cleanup;
    }
  }

  for (int k = 0; k < r; k++) {
    if (!(fabs(W[k]) > kVechEigTol)) continue;
    kept++;
    for (int t = 0; t < r; t++) {
      if (KeepEntry(F[t + (long)k * r]))
        entries++;
      else
        F[t + (long)k * r] = 0.0;
    }
  }
  info = ZOLTCreateVechMatEigs(&A->eigen, kept, entries, n);
  if (info) {
    ZOLT_TRACE();
    goto cleanup;
  }
  /* LAPACK returns the eigenvalues ascending; keep that order. */
  for (int k = 0; k < r; k++) {
    if (!(fabs(W[k]) > kVechEigTol)) continue;
    const double *u = F + (long)k * r;
    A->eigen.eig_values[kk] = W[k];
    if (!A->eigen.eig_rows) {
      double *dst = A->eigen.eig_vectors + (long)kk * n;
      for (int t = 0; t < r; t++)
        if (u[t] != 0.0) dst[rowback[t]] = u[t];
    } else {
      for (int t = 0; t < r; t++) {
        if (u[t] == 0.0) continue;
        A->eigen.eig_vectors[pos] = u[t];
        A->eigen.eig_rows[pos] = rowback[t];
        pos++;
      }
      A->eigen.eig_ends[kk] = pos;
    }
    kk++;
  }
  A->form = VECH_EIGEN;
  goto cleanup;

nomemory:
  ZOLT_TRACE();
  info = 1;
cleanup:
  ZOLT_FREE(F);
  ZOLT_FREE(Z);
  ZOLT_FREE(ownsupport);
  ZOLT_FREE(ownW);
  ZOLT_FREE(ownwork);
  return info;
}

static int VechMatFactor(void *AA, double work1[], int nn, double W[], int nW, double work2[], int lwork, int iwork[],
                         int liwork) {
  VechMat *A = (VechMat *)AA;
  int n = A->n, *rowcount = iwork, *scratch = 0, offdiag = 0, repeated = 0, info = 0;
  int *eigiwork = 0, eigliwork = 0;
  if (A->form != VECH_NOT_FACTORED) return 0;
  if (!iwork || liwork < 3 * n) {
    ZOLT_CALLOC(scratch, int, 3 * n);
    rowcount = scratch;
  } else {
    eigiwork = iwork + 3 * n;
    eigliwork = liwork - 3 * n;
  }
  if (n > 0) memset(rowcount, 0, sizeof(int) * 3 * (size_t)n);
  for (int t = 0; t < A->count; t++) {
    int i, j;
    VechEntry(A, t, &i, &j);
    rowcount[i]++;
    if (j != i) {
      rowcount[j]++;
      offdiag = 1;
    }
  }
  for (int i = 0; i < n; i++)
    if (rowcount[i] > 1) repeated = 1;
  if (!offdiag) {
    A->form = VECH_DIAGONAL;
  } else if (!repeated) {
    A->form = VECH_DISJOINT;
  } else {
    info = VechMatComputeEigs(A, rowcount, work1, nn, W, nW, work2, lwork, eigiwork, eigliwork);
    if (info) ZOLT_TRACE();
  }
  ZOLT_FREE(scratch);
  return info;
}

static int VechMatGetRank(void *AA, int *rank, int n) {
  VechMat *A = (VechMat *)AA;
  switch (A->form) {
    case VECH_DIAGONAL: *rank = A->count; break;
    case VECH_DISJOINT: *rank = 2 * A->count; break;
    case VECH_EIGEN: *rank = A->eigen.eig_count; break;
    default:
      ZOLTPrintError(0, "ZOLTCreateVechMatEigs", __LINE__, ZOLT_FILE_NAME, "Vech Matrix not factored yet\n");
      return 1;
  }
  return 0;
}

static int VechMatGetEig(void *AA, int k, double *lambda, double v[], int n, int ind[], int *nind) {
  VechMat *A = (VechMat *)AA;
  int rank = 0, i, j;
  if (A->form == VECH_NOT_FACTORED) {
    ZOLTPrintError(0, "ZOLTCreateVechMatEigs", __LINE__, ZOLT_FILE_NAME, "Vech Matrix not factored yet\n");
    return 1;
  }
  ZOLT_CHECK(VechCheckVector(A, v, n));
  ZOLT_CHECK(VechCheckVector(A, ind, n));
  VechMatGetRank(AA, &rank, n);
  if (k < 0 || k >= rank) {
    ZOLTPrintError(0, "ZOLTCreateVechMatEigs", __LINE__, ZOLT_FILE_NAME,
                   "Eigenpair %d requested of a matrix of rank %d\n", k, rank);
    return 1;
  }
  if (n > 0) memset(v, 0, sizeof(double) * (size_t)n);
  *lambda = 0.0;
  *nind = 0;
  if (A->form == VECH_DIAGONAL) {
    VechEntry(A, k, &i, &j);
    *lambda = A->alpha * A->values[k];
    v[i] = 1.0;
    ind[0] = i;
    *nind = 1;
  } else if (A->form == VECH_DISJOINT) {
    int t = k / 2;
    double a = A->alpha * A->values[t];
    VechEntry(A, t, &i, &j);
    if (i != j) {
      const double s = sqrt(0.5);
      if (k % 2 == 0) {
        *lambda = a;
        v[i] = s;
      } else {
        *lambda = -a;
        v[i] = -s;
      }
      v[j] = s;
      ind[0] = j;
      ind[1] = i;
      *nind = 2;
    } else if (k % 2 == 0) {
      *lambda = a;
      v[i] = 1.0;
      ind[0] = i;
      *nind = 1;
    }
  } else {
    const VechEig *E = &A->eigen;
    *lambda = A->alpha * E->eig_values[k];
    if (!E->eig_rows) {
      memcpy(v, E->eig_vectors + (long)k * A->n, sizeof(double) * (size_t)A->n);
      for (int t = 0; t < A->n; t++) ind[t] = t;
      *nind = A->n;
    } else {
      int start = k > 0 ? E->eig_ends[k - 1] : 0;
      for (int t = start; t < E->eig_ends[k]; t++) {
        v[E->eig_rows[t]] = E->eig_vectors[t];
        ind[t - start] = E->eig_rows[t];
      }
      *nind = E->eig_ends[k] - start;
    }
  }
  return 0;
}

static int VechMatAddMultiple(void *AA, double a, double y[], int nn, int n) {
  VechMat *A = (VechMat *)AA;
  ZOLT_CHECK(VechCheckPacked(A, y, nn));
  double s = a * A->alpha;
  for (int t = 0; t < A->count; t++) y[A->positions[t] - A->index_base] += s * A->values[t];
  return 0;
}

static int VechMatDot(void *AA, double x[], int nn, int n, double *v) {
  VechMat *A = (VechMat *)AA;
  ZOLT_CHECK(VechCheckPacked(A, x, nn));
  double sum = 0.0;
  for (int t = 0; t < A->count; t++) sum += A->values[t] * x[A->positions[t] - A->index_base];
  *v = 2.0 * A->alpha * sum;
  return 0;
}

/* The quadratic form is summed over the eigenpairs when they are fewer than
 * the nonzeros (and these more than three); otherwise over the nonzeros. */
static inline int VechFormByEigenpairs(const VechMat *A) {
  return A->form == VECH_EIGEN && A->count > 3 && A->count > A->eigen.eig_count;
}

/* Sum of lambda_k (u_k' x)^2 over the stored eigenpairs.  Kept out of line so
 * that the short path of VechMatVecVec needs no saved registers. */
__attribute__((noinline)) static double VechEigenQuadratic(const VechMat *A, const double x[]) {
  const VechEig *E = &A->eigen;
  double sum = 0.0;
  for (int k = 0; k < E->eig_count; k++) {
    double d = 0.0;
    if (!E->eig_rows) {
      const double *u = E->eig_vectors + (long)k * A->n;
      for (int t = 0; t < A->n; t++) d += u[t] * x[t];
    } else {
      for (int t = k > 0 ? E->eig_ends[k - 1] : 0; t < E->eig_ends[k]; t++) d += E->eig_vectors[t] * x[E->eig_rows[t]];
    }
    sum += E->eig_values[k] * d * d;
  }
  return sum;
}

/* Called once per matrix and wanted column of every Newton row: the common
 * path from the nonzeros stays free of calls. */
static int VechMatVecVec(void *AA, double x[], int n, double *v) {
  VechMat *A = (VechMat *)AA;
  ZOLT_CHECK(VechCheckVector(A, x, n));
  double sum = 0.0;
  if (VechFormByEigenpairs(A)) {
    sum = VechEigenQuadratic(A, x);
  } else {
    const int *rc = A->rowcol;
    for (int t = 0; t < A->count; t++) {
      int i = rc[2 * t], j = rc[2 * t + 1];
      double p = x[i] * x[j] * A->values[t];
      sum += (i == j) ? p : 2.0 * p;
    }
  }
  *v = A->alpha * sum;
  return 0;
}

/* The nonzeros as flat terms.  The quadratic form takes the eigenpairs in the
 * case VechMatVecVec does, so the terms reproduce only the dot product then. */
static int VechMatTerms(void *AA, int n, int *count, int *flags, int pos[], int rowcol[], double val[],
                        double *alpha) {
  VechMat *A = (VechMat *)AA;
  int eigen_form = VechFormByEigenpairs(A);
  *count = A->count;
  *flags = ZOLT_TERMS_DOT | (eigen_form ? 0 : ZOLT_TERMS_VECVEC);
  if (!pos) return 0;
  for (int t = 0; t < A->count; t++) {
    pos[t] = A->positions[t] - A->index_base;
    rowcol[2 * t] = A->rowcol[2 * t];
    rowcol[2 * t + 1] = A->rowcol[2 * t + 1];
    val[t] = A->values[t];
  }
  *alpha = A->alpha;
  return 0;
}

/* The eigenpairs of VechEigenQuadratic, when the quadratic form is theirs. */
static int VechMatEigenForm(void *AA, int n, ZOLTEigenForm *form) {
  VechMat *A = (VechMat *)AA;
  if (!VechFormByEigenpairs(A) || n != A->n) return 0;
  const VechEig *E = &A->eigen;
  *form = ZOLTEigenForm{E->eig_count, A->n, E->eig_values, E->eig_vectors, E->eig_rows, E->eig_ends, A->alpha};
  return 0;
}

static int VechMatFNorm2(void *AA, int n, double *v) {
  VechMat *A = (VechMat *)AA;
  double sum = 0.0;
  for (int t = 0; t < A->count; t++) {
    int i, j;
    VechEntry(A, t, &i, &j);
    double a2 = A->values[t] * A->values[t];
    sum += (i == j) ? a2 : 2.0 * a2;
  }
  *v = A->alpha * A->alpha * sum;
  return 0;
}

static int VechMatRowNonzeros(void *AA, int row, int nz[], int *nnz, int n) {
  VechMat *A = (VechMat *)AA;
  ZOLT_CHECK(VechCheckVector(A, nz, n));
  *nnz = 0;
  for (int t = 0; t < A->count; t++) {
    int i, j;
    VechEntry(A, t, &i, &j);
    if (row == i) {
      nz[j]++;
      (*nnz)++;
    } else if (row == j) {
      nz[i]++;
      (*nnz)++;
    }
  }
  return 0;
}

static int VechMatCountNonzeros(void *AA, int *nnz, int n) {
  *nnz = ((VechMat *)AA)->count;
  return 0;
}

static int VechMatView(void *AA) {
  VechMat *A = (VechMat *)AA;
  for (int t = 0; t < A->count; t++) {
    int i, j;
    VechEntry(A, t, &i, &j);
    ZOLTHostPrintf("Row: %d, Column: %d, Value: %10.8f \n", i, j, A->alpha * A->values[t]);
  }
  return 0;
}

static int VechMatDestroy(void *AA) {
  VechMat *A = (VechMat *)AA;
  VechEigDestroy(&A->eigen);
  ZOLT_FREE(A);
  return 0;
}


static int VechMatOpsInitialize(ZOLTDataMatOps *ops) {
  ZOLT_CHECK(ZOLTDataMatOpsReset(ops));
  ops->id = 3;
  ops->addmultiple = VechMatAddMultiple;
  ops->dot = VechMatDot;
  ops->getrank = VechMatGetRank;
  ops->geteig = VechMatGetEig;
  ops->vecvec = VechMatVecVec;
  ops->factor2 = VechMatFactor;
  ops->fnorm2 = VechMatFNorm2;
  ops->rownonzeros = VechMatRowNonzeros;
  ops->countnonzeros = VechMatCountNonzeros;
  ops->destroy = VechMatDestroy;
  ops->view = VechMatView;
  ops->terms = VechMatTerms;
  ops->eigenform = VechMatEigenForm;
  ops->name = "STANDARD VECH MATRIX";
  return 0;
}


static int CreateVechMatWData(int n, int index_base, double alpha, const int positions[], const double values[],
                              int count, VechMat **M) {
  /* The row-column pairs follow the record in the same block, so that a
   * matrix with few nonzeros occupies few cache lines in the quadratic forms. */
  VechMat *A = (VechMat *)ZOLTAllocate(1, sizeof(VechMat) + 2 * sizeof(int) * (size_t)count);
  if (!A) {
    ZOLT_TRACE();
    return 1;
  }
  A->rowcol = (int *)(A + 1);
  for (int t = 0; t < count; t++)
    ZOLTVechIndexToRowCol(positions[t] - index_base, &A->rowcol[2 * t], &A->rowcol[2 * t + 1]);
  A->count = count;
  A->positions = positions;
  A->values = values;
  A->index_base = index_base;
  A->alpha = alpha;
  A->form = VECH_NOT_FACTORED;
  A->owns_arrays = 0;
  A->n = n;
  *M = A;
  return 0;
}

int ZOLTGetVechMat(int n, int index_base, double alpha, const int positions[], const double values[], int count,
                   ZOLTDataMatOps **ops, void **data) {
  long nn = PackedLength(n);
  VechMat *A = 0;
  if (n < 0) ZOLT_ERROR(1, "Invalid matrix order: %d\n", n);
  if (count < 0 || (count > 0 && (!positions || !values)))
    ZOLT_ERROR(1, "Invalid nonzero list: %d elements\n", count);
  for (int k = 0; k < count; k++) {
    long idx = (long)positions[k] - index_base;
    if (idx >= nn)
      ZOLT_ERROR(ZOLT_ERR_NO_ARRAY, "Illegal index value: Element %d in array has index %ld greater than or equal to %ld. \n", k, idx,
                 nn);
    if (idx < 0) ZOLT_ERROR(ZOLT_ERR_NO_ARRAY, "Illegal index value: %ld.  Must be >= 0\n", idx);
  }
  ZOLT_CHECK(CreateVechMatWData(n, index_base, alpha, positions, values, count, &A));
  if (ops) *ops = ZOLTTableOnce<ZOLTDataMatOps, VechMatOpsInitialize>();
  if (data) *data = A;
  return 0;
}
