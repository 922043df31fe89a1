/* Choice of the Schur matrix's storage form at set-up.  Until then the Newton
 * matrix holds the chooser's table, whose only slot, setup, is
 * ZOLTCreateSchurMatrix: it asks the owner for the pattern of every Newton
 * row, creates the form and has the owner install it. */
#include <cstring>

#include "cholmat.h"
#include "diagschur.h"
#include "dufullschur.h"
#include "zolterror.h"
#include "zoltschurmat.h"
#include "zoltdispatch.h"

namespace {

/* The sparse Cholesky package: its dense form, or the sparse form built from
 * the per-row counts of the owner's pattern. */
int create_package_form(const ZOLTSchurChooser *c, int m, ZOLTSchurStorage kind, int rowcount[], int marks[],
                        int t) {
  ZOLTSchurMatOps *ops = nullptr;
  void *data = nullptr;
  int dense = kind == ZOLT_SCHUR_PACKAGE_DENSE;
  ZOLT_CHECK(ZOLTSparseSchurCreate(c, m, dense, rowcount, marks, t, &ops, &data));
  ZOLTLog(8, dense ? "Creating Dense Full non LAPACK Schur Matrix\n" : "Creating Sparse Schur Matrix\n");
  ZOLT_CHECK(c->install(c->ctx, ops, data));
  return 0;
}

ZOLTSchurMatOps chooser_ops_table() {
  ZOLTSchurMatOps t;
  ZOLTSchurMatOpsReset(&t);
  t.setup = ZOLTCreateSchurMatrix;
  return t;
}
}  // namespace

extern "C" int ZOLTSchurChooserOps(ZOLTSchurMatOps **ops) {
  /* Built on first use (thread-safe) and only read afterwards. */
  *ops = ZOLTTableOnce<chooser_ops_table>();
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
  const ZOLTSchurChooser *c = (const ZOLTSchurChooser *)ctx;
  if (!c || !c->rowpattern || !c->install) ZOLT_ERROR(ZOLT_ERR_INVALID_OBJECT, "Schur matrix storage choice without its owner\n");
  ZOLTSchurMatOps *ops = nullptr;
  void *data = nullptr;
  if (m < 0) ZOLT_ERROR(1, "Invalid number of variables: %d\n", m);
  if (ZOLTSchurStorageChoice(m, 0, 0) == ZOLT_SCHUR_DIAGONAL) {
    ZOLT_CHECK(ZOLTGetDiagSchurMat(m, &ops, &data));
    ZOLT_CHECK(c->install(c->ctx, ops, data));
    return 0;
  }

  int *rowcount = nullptr, *marks = nullptr;
  ZOLT_CALLOC(rowcount, int, m + 1);
  marks = (int *)ZOLTAllocate(m + 2, sizeof(int));
  if (!marks) {
    ZOLT_FREE(rowcount);
    ZOLT_TRACE();
    return 1;
  }
  int t = 0;
  int info = ZOLTCheckForSparsity(c, m, rowcount, marks, &t);
  if (!info) {
    ZOLTSchurStorage kind = ZOLTSchurStorageChoice(m, t, 0);
    if (kind == ZOLT_SCHUR_DENSE_LAPACK) {
      int failed = ZOLTGetLAPACKSUSchurOps(m, &ops, &data);
      if (failed) ZOLTHostPrintf("Try packed format\n");
      ZOLTLog(8, "Creating Dense Full LAPACK Schur Matrix\n");
      if (!failed)
        info = c->install(c->ctx, ops, data);
      else
        kind = ZOLTSchurStorageChoice(m, t, 1);
    }
    if (kind == ZOLT_SCHUR_PACKAGE_DENSE || kind == ZOLT_SCHUR_PACKAGE_SPARSE)
      info = create_package_form(c, m, kind, rowcount, marks, t);
  }
  ZOLT_FREE(rowcount);
  ZOLT_FREE(marks);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTCheckForSparsity(const ZOLTSchurChooser *c, int m, int rowcount[], int marks[], int *total) {
  *total = 0;
  if (!c || !c->rowpattern) ZOLT_ERROR(ZOLT_ERR_INVALID_OBJECT, "Schur matrix storage choice without its owner\n");
  for (int i = 0; i <= m; i++) rowcount[i] = 0;
  for (int i = 0; i < m; i++) {
    std::memset(marks, 0, sizeof(int) * (size_t)(m + 2));
    ZOLT_CHECK(c->rowpattern(c->ctx, i + 1, marks, m + 2));
    for (int j = i + 1; j < m; j++)
      if (marks[j + 1] > 0) rowcount[i + 1]++;
  }
  int sum = 0;
  for (int i = 1; i <= m; i++) sum += rowcount[i];
  *total = sum;
  return 0;
}
