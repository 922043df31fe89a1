/* Generic wrappers of the primal-matrix role X.  Using X before the cone's
 * set-up created it gives the not-defined line that says so. */
#include "zoltxmat.h"

#include "zoltdispatch.h"

namespace {

/* The table of a handle without a kind: every slot empty. */
ZOLTVMatOps *notset_table() { return ZOLTTableOnce<ZOLTVMatOps, ZOLTVMatOpsReset>(); }

}  // namespace

// Fills the shared table that stands for a handle without a kind: id 0, each slot null and the
// not-set name. A null ops is accepted and ignored.
extern "C" int ZOLTVMatOpsReset(ZOLTVMatOps *ops) {
  if (!ops) return 0;
  ops->id = 0;
  ops->getsize = 0;
  ops->addouterproduct = 0;
  ops->mult = 0;
  ops->scalediagonal = 0;
  ops->shiftdiagonal = 0;
  ops->normf2 = 0;
  ops->zeroentries = 0;
  ops->getarray = 0;
  ops->restorearray = 0;
  ops->mineigenvalue = 0;
  ops->test = 0;
  ops->destroy = 0;
  ops->view = 0;
  ops->name = ZOLT_VMAT_NOT_SET;
  return 0;
}

// Overwrites the handle without freeing what it held, so a handle that owns data goes through
// ZOLTVMatDestroy first.
extern "C" int ZOLTVMatInitialize(ZOLTVMat *X) {
  X->ops = notset_table();
  X->data = 0;
  return 0;
}

// The test runs through the handle, so ops and data are stored before it; a failing test does not
// take them out again.
extern "C" int ZOLTVMatSetData(ZOLTVMat *X, ZOLTVMatOps *ops, void *data) {
  X->ops = ops;
  X->data = data;
  ZOLT_CHECK(ZOLTVMatTest(*X));
  return 0;
}

// A handle without a table, with the not-set table or with a kind that has no test passes with 0.
extern "C" int ZOLTVMatTest(ZOLTVMat X) {
  if (!X.ops || X.ops == notset_table() || !X.ops->test) return 0;
  ZOLT_CHECK_SLOT(X, X.ops->test(X.data));
  return 0;
}

// Ends by putting the handle back on the not-set table, whose destroy slot is null, so a second
// call frees nothing twice.
extern "C" int ZOLTVMatDestroy(ZOLTVMat *X) {
  if (!X->ops) return 0;
  if (X->ops->destroy) {
    ZOLT_CHECK_SLOT(*X, X->ops->destroy(X->data));
  }
  ZOLTVMatInitialize(X);
  return 0;
}

// Compares table addresses, not contents, which works because notset_table hands out one shared
// table.
extern "C" int ZOLTVMatIsSet(ZOLTVMat X, int *flag) {
  *flag = (X.ops && X.ops != notset_table()) ? 1 : 0;
  return 0;
}

extern "C" int ZOLTVMatGetSize(ZOLTVMat X, int *n) {
  if (!!ZOLT_SLOT_MISSING(X, getsize)) return 0;
  ZOLT_CHECK_SLOT(X, X.ops->getsize(X.data, n));
  return 0;
}

extern "C" int ZOLTVMatAddOuterProduct(ZOLTVMat X, double a, SDPConeVec v) {
  ZOLT_USE_SLOT(X, addouterproduct, a, v.val, v.dim);
  return 0;
}

// Only y.dim reaches the slot as the length, so z must hold at least that many entries.
extern "C" int ZOLTVMatMult(ZOLTVMat X, SDPConeVec z, SDPConeVec y) {
  ZOLT_USE_SLOT(X, mult, z.val, y.val, y.dim);
  return 0;
}

extern "C" int ZOLTVMatScaleDiagonal(ZOLTVMat X, double a) {
  ZOLT_USE_SLOT(X, scalediagonal, a);
  return 0;
}

extern "C" int ZOLTVMatShiftDiagonal(ZOLTVMat X, double a) {
  ZOLT_USE_SLOT(X, shiftdiagonal, a);
  return 0;
}

extern "C" int ZOLTVMatNormF2(ZOLTVMat X, double *r) {
  // Checked before the array is borrowed, so a missing slot leaves nothing to restore.
  if (ZOLT_SLOT_MISSING(X, normf2)) ZOLT_REPORT_MISSING(X);
  double *v = 0;
  int nn = 0;
  ZOLT_CHECK(ZOLTVMatGetArray(X, &v, &nn));
  ZOLT_CHECK_SLOT(X, X.ops->normf2(X.data, nn, r));
  ZOLT_CHECK(ZOLTVMatRestoreArray(X, &v, &nn));
  return 0;
}

extern "C" int ZOLTVMatZeroEntries(ZOLTVMat X) {
  ZOLT_USE_SLOT(X, zeroentries);
  return 0;
}

extern "C" int ZOLTVMatGetArray(ZOLTVMat X, double **v, int *nn) {
  // Without the slot the caller gets a null array of length 0 and return code 0, so a loop over nn
  // entries does nothing.
  if (!!ZOLT_SLOT_MISSING(X, getarray)) {
    *v = 0;
    *nn = 0;
    return 0;
  }
  ZOLT_CHECK_SLOT(X, X.ops->getarray(X.data, v, nn));
  return 0;
}

extern "C" int ZOLTVMatRestoreArray(ZOLTVMat X, double **v, int *nn) {
  if (!!ZOLT_SLOT_MISSING(X, restorearray)) {
    *v = 0;
    *nn = 0;
    return 0;
  }
  ZOLT_CHECK_SLOT(X, X.ops->restorearray(X.data, v, nn));
  return 0;
}

extern "C" int ZOLTVMatMinEigenvalue(ZOLTVMat X, SDPConeVec w1, SDPConeVec w2, double *lambda) {
  ZOLT_USE_SLOT(X, mineigenvalue, w1.val, w2.val, w1.dim, lambda);
  return 0;
}

extern "C" int ZOLTVMatView(ZOLTVMat X) {
  ZOLT_USE_SLOT(X, view);
  return 0;
}
