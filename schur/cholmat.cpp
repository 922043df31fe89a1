/* Choice of the Schur matrix's storage form at set-up.  The solver starts with
 * a structure table whose only slot, setup, is ZOLTCreateSchurMatrix: it asks
 * the cones for the sparsity of every Newton row and installs the form. */
#include <cstring>

#include "cholmat.h"
#include "diagschur.h"
#include "dufullschur.h"
#include "zolterror.h"
#include "zoltimpl.h"
#include "zoltschurmat.h"

namespace {

/* The sparse Cholesky package: its dense form, or the sparse form built from
 * the per-row counts of the cones' pattern. */
int create_package_form(ZOLT zolt, int m, ZOLTSchurStorage kind, int rowcount[], int mask[], int t) {
  ZOLTSchurMatOps *ops = nullptr;
  void *data = nullptr;
  int dense = kind == ZOLT_SCHUR_PACKAGE_DENSE;
  ZOLT_CHECK(ZOLTSparseSchurCreate(zolt, m, dense, rowcount, mask, t, &ops, &data));
  ZOLTLog(8, dense ? "Creating Dense Full non LAPACK Schur Matrix\n" : "Creating Sparse Schur Matrix\n");
  ZOLT_CHECK(ZOLTSetSchurMatOps(zolt, ops, data));
  return 0;
}

}  // namespace

extern "C" int ZOLTSetDefaultSchurMatrixStructure(ZOLT zolt) {
  ZOLT_VALID(zolt);
  /* Built on first use and only read afterwards (a function-local static). */
  static ZOLTSchurMatOps structure_ops = [] {
    ZOLTSchurMatOps t;
    ZOLTSchurMatOpsReset(&t);
    t.setup = ZOLTCreateSchurMatrix;
    return t;
  }();
  ZOLT_CHECK(ZOLTSetSchurMatOps(zolt, &structure_ops, zolt));
  return 0;
}

/* Dense LAPACK above 10 % structural density, the package's dense form above
 * 11 % (reached only when the LAPACK form could not be made), else sparse. */
extern "C" ZOLTSchurStorage ZOLTSchurStorageChoice(int m, int t, int lapack_failed) {
  if (m <= 1) return ZOLT_SCHUR_DIAGONAL;
  double mm = (double)((long)m * (long)m);
  double structural = (double)((long)m + 2L * (long)t);
  if (!lapack_failed && 0.1 * mm < structural) return ZOLT_SCHUR_DENSE_LAPACK;
  if (0.11 * mm < structural) return ZOLT_SCHUR_PACKAGE_DENSE;
  return ZOLT_SCHUR_PACKAGE_SPARSE;
}

extern "C" int ZOLTCreateSchurMatrix(void *ctx, int m) {
  ZOLT zolt = (ZOLT)ctx;
  ZOLT_VALID(zolt);
  ZOLTSchurMatOps *ops = nullptr;
  void *data = nullptr;
  if (m < 0) ZOLT_ERROR(1, "Invalid number of variables: %d\n", m);
  if (ZOLTSchurStorageChoice(m, 0, 0) == ZOLT_SCHUR_DIAGONAL) {
    ZOLT_CHECK(ZOLTGetDiagSchurMat(m, &ops, &data));
    ZOLT_CHECK(ZOLTSetSchurMatOps(zolt, ops, data));
    return 0;
  }

  int *rowcount = nullptr, *mask = nullptr;
  ZOLT_CALLOC(rowcount, int, m + 1);
  mask = (int *)ZOLTAllocate(m + 1, sizeof(int));
  if (!mask) {
    ZOLT_FREE(rowcount);
    ZOLT_TRACE();
    return 1;
  }
  int t = 0;
  int info = ZOLTCheckForSparsity(zolt, m, rowcount, mask, &t);
  if (!info) {
    ZOLTSchurStorage kind = ZOLTSchurStorageChoice(m, t, 0);
    if (kind == ZOLT_SCHUR_DENSE_LAPACK) {
      int failed = ZOLTGetLAPACKSUSchurOps(m, &ops, &data);
      if (failed) ZOLTHostPrintf("Try packed format\n");
      ZOLTLog(8, "Creating Dense Full LAPACK Schur Matrix\n");
      if (!failed)
        info = ZOLTSetSchurMatOps(zolt, ops, data);
      else
        kind = ZOLTSchurStorageChoice(m, t, 1);
    }
    if (kind == ZOLT_SCHUR_PACKAGE_DENSE || kind == ZOLT_SCHUR_PACKAGE_SPARSE)
      info = create_package_form(zolt, m, kind, rowcount, mask, t);
  }
  ZOLT_FREE(rowcount);
  ZOLT_FREE(mask);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTCheckForSparsity(ZOLT zolt, int m, int rowcount[], int mask[], int *total) {
  *total = 0;
  for (int i = 0; i <= m; i++) rowcount[i] = 0;
  for (int i = 0; i < m; i++) {
    ZOLT_CHECK(ZOLTSparsityInSchurMat(zolt, i, mask, m));
    for (int j = i + 1; j < m; j++)
      if (mask[j] > 0) rowcount[i + 1]++;
  }
  int sum = 0;
  for (int i = 1; i <= m; i++) sum += rowcount[i];
  *total = sum;
  return 0;
}

/* The cones add counts into an integer scratch of m + 2 entries; the border
 * vector's storage (m + 2 doubles) serves, the matrix not being in use yet,
 * and is cleared again before returning. */
extern "C" int ZOLTSparsityInSchurMat(ZOLT zolt, int row, int mask[], int m) {
  ZOLT_VALID(zolt);
  ZOLTSchurInfo *sinfo = zolt->M.info;
  if (!sinfo || sinfo->rcolumn.dim < m + 2 || !sinfo->rcolumn.val)
    ZOLT_ERROR(1, "Schur matrix is not set up for %d variables\n", m);
  if (row < 0 || row >= m) ZOLT_ERROR(1, "Schur matrix row %d is outside 0 ... %d\n", row, m - 1);
  double *storage = sinfo->rcolumn.val;
  int *scratch = reinterpret_cast<int *>(storage);
  std::memset(storage, 0, sizeof(double) * (size_t)sinfo->rcolumn.dim);
  int info = 0;
  for (int k = 0; k < zolt->ncones && !info; k++) {
    int count = 0;
    ZOLTEventBegin(&zolt->events, zolt->cones[k].coneevent);
    info = ZOLTConeSparsityInSchurMat(zolt->cones[k].cone, row + 1, &count, scratch, m + 2);
    ZOLTEventEnd(&zolt->events, zolt->cones[k].coneevent);
    if (info) ZOLT_PRINT_ERROR("Cone Number: %d,\n", k);
  }
  if (!info)
    for (int j = 0; j < m; j++) mask[j] = scratch[j + 1];
  std::memset(storage, 0, sizeof(double) * (size_t)sinfo->rcolumn.dim);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}
