/* Generic wrappers of the dual slack matrix role.  A destroyed handle has
 * no table; every operation on it reports the not-defined line. */
#include "zoltdualmat.h"

#include "zoltdispatch.h"

namespace {

/* The table of a handle without a kind: every slot empty. */
ZOLTDualMatOps *notset_table() { return ZOLTTableOnce<ZOLTDualMatOps, ZOLTDualMatOpsReset>(); }

}  // namespace

extern "C" int ZOLTDualMatOpsReset(ZOLTDualMatOps *ops) {
  if (!ops) return 0;
  ops->id = 0;
  ops->setarray = 0;
  ops->getarray = 0;
  ops->choleskyfactor = 0;
  ops->choleskysolveforward = 0;
  ops->choleskysolvebackward = 0;
  ops->invert = 0;
  ops->inverseadd = 0;
  ops->inversemultiply = 0;
  ops->choleskyforwardmultiply = 0;
  ops->choleskybackwardmultiply = 0;
  ops->logdeterminant = 0;
  ops->isfull = 0;
  ops->test = 0;
  ops->getsize = 0;
  ops->destroy = 0;
  ops->view = 0;
  ops->name = ZOLT_DUALMAT_NOT_SET;
  return 0;
}

extern "C" int ZOLTDualMatInitialize(ZOLTDualMat *S) {
  // A new handle gets the shared empty table, whereas ZOLTDualMatDestroy leaves a null one;
  // ZOLTDualMatTest accepts both.
  S->ops = notset_table();
  S->data = 0;
  return 0;
}

extern "C" int ZOLTDualMatSetData(ZOLTDualMat *S, ZOLTDualMatOps *ops, void *data) {
  S->ops = ops;
  S->data = data;
  ZOLT_CHECK(ZOLTDualMatTest(*S));
  return 0;
}

extern "C" int ZOLTDualMatTest(ZOLTDualMat S) {
  // Handles without a kind and kinds without a test slot count as passing, so ZOLTDualMatSetData
  // also works for a kind that offers no test.
  if (!S.ops || S.ops == notset_table() || !S.ops->test) return 0;
  ZOLT_CHECK_SLOT(S, S.ops->test(S.data));
  return 0;
}

extern "C" int ZOLTDualMatDestroy(ZOLTDualMat *S) {
  if (S->ops && S->ops->destroy) {
    ZOLT_CHECK_SLOT(*S, S->ops->destroy(S->data));
  }
  // Clearing both fields makes a repeated destroy skip the slot, so the data is not released
  // twice. The handle needs ZOLTDualMatSetData before it can be used again.
  S->ops = 0;
  S->data = 0;
  return 0;
}

extern "C" int ZOLTDualMatSetArray(ZOLTDualMat S, ZOLTVMat T) {
  if (ZOLT_SLOT_MISSING(S, setarray)) ZOLT_REPORT_MISSING(S);
  int n = 0, nn = 0;
  double *v = 0;
  ZOLT_CHECK(ZOLTVMatGetSize(T, &n));
  ZOLT_CHECK(ZOLTVMatGetArray(T, &v, &nn));
  // The slot takes the array length nn before the matrix size n, and runs while the array is held
  // between the get and restore calls.
  ZOLT_CHECK_SLOT(S, S.ops->setarray(S.data, v, nn, n));
  ZOLT_CHECK(ZOLTVMatRestoreArray(T, &v, &nn));
  return 0;
}

extern "C" int ZOLTDualMatCholeskyFactor(ZOLTDualMat S, int *psd) {
  if (ZOLT_SLOT_MISSING(S, choleskyfactor)) ZOLT_REPORT_MISSING(S);
  int flag = 0;
  // The slot sets its flag to nonzero when the factorisation fails, and psd is the inverse: flag 0
  // gives 1, flag 3 gives 0. An indefinite matrix is therefore not an error here; the function
  // still returns 0 and callers must look at psd.
  ZOLT_CHECK_SLOT(S, S.ops->choleskyfactor(S.data, &flag));
  *psd = (flag == 0) ? 1 : 0;
  return 0;
}

extern "C" int ZOLTDualMatCholeskySolveForward(ZOLTDualMat S, SDPConeVec b, SDPConeVec x) {
  ZOLT_USE_SLOT(S, choleskysolveforward, b.val, x.val, x.dim);
  return 0;
}

extern "C" int ZOLTDualMatDualMatCholeskySolveBackward(ZOLTDualMat S, SDPConeVec b, SDPConeVec x) {
  ZOLT_USE_SLOT(S, choleskysolvebackward, b.val, x.val, x.dim);
  return 0;
}

extern "C" int ZOLTDualMatInvert(ZOLTDualMat S) {
  ZOLT_USE_SLOT(S, invert);
  return 0;
}

extern "C" int ZOLTDualMatInverseAdd(ZOLTDualMat S, double a, ZOLTVMat T) {
  // As in ZOLTDualMatSetArray, the slot is checked before T's array is taken, so this error path
  // has nothing to restore.
  if (ZOLT_SLOT_MISSING(S, inverseadd)) ZOLT_REPORT_MISSING(S);
  int n = 0, nn = 0;
  double *v = 0;
  ZOLT_CHECK(ZOLTVMatGetSize(T, &n));
  ZOLT_CHECK(ZOLTVMatGetArray(T, &v, &nn));
  ZOLT_CHECK_SLOT(S, S.ops->inverseadd(S.data, a, v, nn, n));
  ZOLT_CHECK(ZOLTVMatRestoreArray(T, &v, &nn));
  return 0;
}

extern "C" int ZOLTDualMatInverseMultiply(ZOLTDualMat S, ZOLTIndex ind, SDPConeVec b, SDPConeVec x) {
  if (ZOLT_SLOT_MISSING(S, inversemultiply)) ZOLT_REPORT_MISSING(S);
  // The index array keeps its count in element 0 and the indices after it: {2, 4, 7} gives the
  // list {4, 7} and count 2. A null array gives a null list with count b.dim, so the kind must
  // accept a null list as meaning no index selection.
  int *list = ind.indx ? ind.indx + 1 : 0;
  int count = ind.indx ? ind.indx[0] : b.dim;
  ZOLT_CHECK_SLOT(S, S.ops->inversemultiply(S.data, list, count, b.val, x.val, x.dim));
  return 0;
}

extern "C" int ZOLTDualMatLogDeterminant(ZOLTDualMat S, double *logdet) {
  ZOLT_USE_SLOT(S, logdeterminant, logdet);
  return 0;
}

extern "C" int ZOLTDualMatIsFull(ZOLTDualMat S, int *full) {
  *full = 0;
  // The result is already 0 here, so a kind without this slot leaves a defined answer beside the
  // error.
  if (ZOLT_SLOT_MISSING(S, isfull)) ZOLT_REPORT_MISSING(S);
  int f = 0;
  ZOLT_CHECK_SLOT(S, S.ops->isfull(S.data, &f));
  *full = f ? 1 : 0;
  return 0;
}

extern "C" int ZOLTDualMatGetSize(ZOLTDualMat S, int *n) {
  ZOLT_USE_SLOT(S, getsize, n);
  return 0;
}

extern "C" int ZOLTDualMatView(ZOLTDualMat S) {
  ZOLT_USE_SLOT(S, view);
  return 0;
}
