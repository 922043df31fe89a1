/* Storage choice for S, S2 and DS of a block, and the block's X.
 *
 * S = C - sum y_i A_i has the union of the patterns of all data matrices, DS
 * the union of the constraint matrices' patterns.  No off-diagonal entry at
 * all gives the diagonal kinds; a sparse enough pattern a sparse DS (and a
 * sparse S once the sparse Cholesky dual matrix exists); anything else the
 * dense kinds.  The patterns are gathered in an integer work space of the
 * choice's own, freed before it returns. */
#include "sdpsss.h"

#include <cstring>

#include "cholmat.h"
#include "diag.h"
#include "dlpack.h"
#include "dufull.h"
#include "spds.h"

namespace {

/* Blocks whose S is kept dense use packed storage up to this order. */
constexpr int kPackedDenseMaxOrder = 20;

long Square(int n) { return (long)n * (long)n; }

int StrictLowerSize(int n) { return (int)((long)n * (long)(n - 1) / 2); }

/* Integer work of the choice for a block of order n and m2 = m + 2
 * variables: the variable mask, the marks and counts of a row, and the
 * columns of one triangle's pattern. */
struct PatternWork {
  int *mask, *marks, *counts, *cols;
};

int PatternWorkCreate(int n, int m2, int **block, PatternWork *w) {
  long size = (long)m2 + 2L * n + (long)n * (n + 1) / 2;
  *block = (int *)ZOLTAllocate(size, sizeof(int));
  if (!*block) ZOLT_ERROR(1, "Memory allocation failed for the sparsity of a block of order %d\n", n);
  w->mask = *block;
  w->marks = w->mask + m2;
  w->counts = w->marks + n;
  w->cols = w->counts + n;
  return 0;
}

void SetMask(int mask[], int m2, int all, int c) {
  for (int v = 0; v < m2; v++) mask[v] = all;
  if (m2 > 0) mask[0] = c;
}

/* Every variable of the list must have a flag in the mask. */
int CheckListVariables(ZOLTBlockData *list, int m2) {
  for (int k = 0; k < list->count; k++)
    if (list->vars[k] < 0 || list->vars[k] >= m2)
      ZOLT_ERROR(1, "Data matrix of variable %d in a problem of %d variables\n", list->vars[k], m2 - 2);
  return 0;
}

/* Pattern of one triangle: for each row, the columns in [lo(i), hi(i)] with a
 * positive mark over the flagged variables. */
template <typename Range>
int BuildPattern(ZOLTBlockData *list, int m2, int marks[], int mask[], int n, int counts[], int cols[], int *total,
                 int flag_c, Range range) {
  int t = 0;
  *total = 0;
  if (n > 0) std::memset(counts, 0, sizeof(int) * (size_t)n);
  ZOLT_CHECK(CheckListVariables(list, m2));
  SetMask(mask, m2, 1, flag_c);
  for (int i = 0; i < n; i++) {
    int lo, hi;
    range(i, &lo, &hi);
    std::memset(marks, 0, sizeof(int) * (size_t)n);
    ZOLT_CHECK(ZOLTBlockDataRowSparsity(list, i, mask, marks, n));
    for (int j = lo; j <= hi; j++) {
      if (marks[j] > 0) {
        cols[t++] = j;
        counts[i]++;
      }
    }
  }
  *total = t;
  return 0;
}

int CreateDS(ZOLTBlockData *list, char format, int n, int m2, int dsnnz, PatternWork w, ZOLTVMat X, ZOLTDSMat *DS) {
  ZOLTDSMatOps *ops = nullptr;
  void *data = nullptr;
  double *x = nullptr;
  int nn = 0;

  ZOLTLogMessage(0, 19, "DS Matrix has %d nonzeros of %d\n", dsnnz, StrictLowerSize(n));
  switch (ZOLTChooseDSStorage(format, n, dsnnz)) {
    case ZOLT_DS_DIAGONAL:
      ZOLT_CHECK(ZOLTDiagDSMatP(n, &ops, &data));
      ZOLTLogMessage(0, 19, "Using Diagonal Delta S matrix\n");
      break;
    case ZOLT_DS_SPARSE: {
      int total = 0;
      ZOLT_CHECK(ZOLTBlockDSPattern(list, m2, w.marks, w.mask, n, w.counts, w.cols, &total));
      ZOLT_CHECK(ZOLTCreateSparseDSMat(n, w.counts, w.cols, total, &ops, &data));
      ZOLTLogMessage(0, 19, "Using Sparse Delta S matrix\n");
      break;
    }
    default:
      /* DS lives in X's array: the cone never needs both at the same time. */
      ZOLT_CHECK(ZOLTVMatGetArray(X, &x, &nn));
      ZOLT_CHECK(ZOLTCreateDSMatWithArray(n, x, nn, &ops, &data));
      ZOLT_CHECK(ZOLTVMatRestoreArray(X, &x, &nn));
      ZOLTLogMessage(0, 19, "Using Full Delta S matrix\n");
      break;
  }
  ZOLT_CHECK(ZOLTDSMatSetData(DS, ops, data));
  return 0;
}

int CreateSPair(ZOLTBlockData *list, char format, int n, int m2, int snnz, int trank, PatternWork w, ZOLTDualMat *S,
                ZOLTDualMat *S2) {
  ZOLTDualMatOps *ops1 = nullptr, *ops2 = nullptr;
  void *data1 = nullptr, *data2 = nullptr;

  switch (ZOLTChooseSStorage(format, n, snnz)) {
    case ZOLT_S_DIAGONAL:
      ZOLT_CHECK(ZOLTDiagDualMatCreateP(n, &ops1, &data1, &ops2, &data2));
      ZOLTLogMessage(0, 19, "Using Diagonal S matrix\n");
      break;
    case ZOLT_S_DENSE_FULL:
      ZOLT_CHECK(ZOLTLAPACKSUDualMatCreate2P(n, &ops1, &data1, &ops2, &data2));
      ZOLTLogMessage(0, 19, "Count %d of %d nonzeros: Using Full Dense LAPACK S matrix\n", snnz, StrictLowerSize(n));
      break;
    case ZOLT_S_DENSE_PACKED:
      ZOLT_CHECK(ZOLTLAPACKDualMatCreate2(n, &ops1, &data1, &ops2, &data2));
      ZOLTLogMessage(0, 19, "Count %d of %d nonzeros: Using Packed Dense LAPACK S matrix\n", snnz,
                     StrictLowerSize(n));
      break;
    default: {
      /* ZOLT_S_SPARSE: the pattern of S's upper triangle, as for DS. */
      int total = 0, nnz = 0;
      ZOLT_CHECK(ZOLTBlockSPattern(list, m2, w.marks, w.mask, n, w.counts, w.cols, &total));
      ZOLT_CHECK(ZOLTSparseDualMatCreate(n, w.counts, w.cols, trank, format, &nnz, &ops1, &data1, &ops2, &data2));
      ZOLTLogMessage(0, 19, "Count %d of %d nonzeros: Using Sparse S matrix\n", snnz, StrictLowerSize(n));
      if (format == 'P') ZOLTLogMessage(0, 19, "Total rank of block: %d, n= %d\n", trank, n);
      break;
    }
  }
  ZOLT_CHECK(ZOLTDualMatSetData(S, ops1, data1));
  ZOLT_CHECK(ZOLTDualMatSetData(S2, ops2, data2));
  return 0;
}

}  // namespace

extern "C" int ZOLTChooseDSStorage(char format, int n, int dsnnz) {
  long dense_bound;
  if (format == 'P')
    dense_bound = Square(n) / 5;
  else if (format == 'U')
    dense_bound = Square(n) / 4;
  else
    return 0;
  if (dsnnz == 0) return ZOLT_DS_DIAGONAL;
  if ((long)n + 2L * dsnnz < dense_bound) return ZOLT_DS_SPARSE;
  return ZOLT_DS_DENSE;
}

extern "C" int ZOLTChooseSStorage(char format, int n, int snnz) {
  if (format != 'P' && format != 'U') return 0;
  if (snnz == 0) return ZOLT_S_DIAGONAL;
  long sparse_bound = format == 'P' ? Square(n) / 8 : Square(n) / 10;
  if (2L * snnz + n + 2 < sparse_bound) return ZOLT_S_SPARSE;
  if (format == 'U' || n > kPackedDenseMaxOrder) return ZOLT_S_DENSE_FULL;
  return ZOLT_S_DENSE_PACKED;
}

extern "C" int ZOLTBlockCountNonzeros(ZOLTBlockData *list, int m2, int marks[], int mask[], int n, int *dsnnz,
                                      int *snnz) {
  *dsnnz = 0;
  *snnz = 0;
  ZOLT_CHECK(CheckListVariables(list, m2));
  for (int i = 0; i < n; i++) {
    std::memset(marks, 0, sizeof(int) * (size_t)n);
    SetMask(mask, m2, 1, 0);
    ZOLT_CHECK(ZOLTBlockDataRowSparsity(list, i, mask, marks, n));
    for (int j = 0; j < i; j++)
      if (marks[j] > 0) (*dsnnz)++;
    /* Add C's marks to those of the other variables. */
    SetMask(mask, m2, 0, 1);
    ZOLT_CHECK(ZOLTBlockDataRowSparsity(list, i, mask, marks, n));
    for (int j = 0; j < i; j++)
      if (marks[j] > 0) (*snnz)++;
  }
  return 0;
}

extern "C" int ZOLTBlockDSPattern(ZOLTBlockData *list, int m2, int marks[], int mask[], int n, int counts[],
                                  int cols[], int *total) {
  *total = 0;
  if (list->count == 0) return 0;
  ZOLT_CHECK(BuildPattern(list, m2, marks, mask, n, counts, cols, total, 0, [](int i, int *lo, int *hi) {
    *lo = 0;
    *hi = i;
  }));
  return 0;
}

extern "C" int ZOLTBlockSPattern(ZOLTBlockData *list, int m2, int marks[], int mask[], int n, int counts[],
                                 int cols[], int *total) {
  ZOLT_CHECK(BuildPattern(list, m2, marks, mask, n, counts, cols, total, 1, [n](int i, int *lo, int *hi) {
    *lo = i + 1;
    *hi = n - 1;
  }));
  return 0;
}

extern "C" int ZOLTCreateS(ZOLTBlockData *list, char format, int trank, int m2, ZOLTVMat X, ZOLTDualMat *S,
                           ZOLTDualMat *S2, ZOLTDSMat *DS) {
  int n = 0, dsnnz = 0, snnz = 0;
  if (format == 'U') ZOLT_ERROR(1, "Full storage (U) of S and DS matrices is not supported. Use P.\n");
  if (format != 'P') return 0;

  ZOLT_CHECK(ZOLTVMatGetSize(X, &n));
  if (m2 < 2) ZOLT_ERROR(1, "Storage choice for %d variables: need m+2 >= 2\n", m2);

  /* Handles of an earlier choice are released, not leaked. */
  ZOLT_CHECK(ZOLTDSMatDestroy(DS));
  ZOLT_CHECK(ZOLTDualMatDestroy(S));
  ZOLT_CHECK(ZOLTDualMatDestroy(S2));
  ZOLT_CHECK(ZOLTDualMatInitialize(S));
  ZOLT_CHECK(ZOLTDualMatInitialize(S2));

  int *iwork = nullptr;
  PatternWork w;
  ZOLT_CHECK(PatternWorkCreate(n, m2, &iwork, &w));
  ZOLTLogMessage(0, 19, "Compute Sparsity\n");
  int info = ZOLTBlockCountNonzeros(list, m2, w.marks, w.mask, n, &dsnnz, &snnz);
  if (!info) info = CreateDS(list, format, n, m2, dsnnz, w, X, DS);
  if (!info) info = CreateSPair(list, format, n, m2, snnz, trank, w, S, S2);
  ZOLT_FREE(iwork);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTMakeVMat(char format, int n, ZOLTVMat *X) {
  ZOLTVMatOps *ops = nullptr;
  void *data = nullptr;
  if (format == 'U') ZOLT_ERROR(1, "Full storage (U) of X matrices is not supported. Use P.\n");
  if (format != 'P') {
    X->ops = nullptr;
    X->data = nullptr;
    return 0;
  }
  ZOLT_CHECK(ZOLTXMatCreate(n, &ops, &data));
  ZOLT_CHECK(ZOLTVMatSetData(X, ops, data));
  return 0;
}

extern "C" int ZOLTMakeVMatWithArray(char format, double xx[], int nn, int n, ZOLTVMat *X) {
  ZOLTVMatOps *ops = nullptr;
  void *data = nullptr;
  if (format == 'U') ZOLT_ERROR(1, "Full storage (U) of X matrices is not supported. Use P.\n");
  if (format != 'P') {
    X->ops = nullptr;
    X->data = nullptr;
    return 0;
  }
  ZOLT_CHECK(ZOLTXMatCreateWithData(n, xx, nn, &ops, &data));
  ZOLT_CHECK(ZOLTVMatSetData(X, ops, data));
  return 0;
}
