/* Generic wrappers of the step-matrix role Delta S. */
#include "zoltdsmat.h"

#include "zoltdispatch.h"

namespace {

/* The table of a handle without a kind: every slot empty. */
ZOLTDSMatOps *notset_table() { return ZOLTTableOnce<ZOLTDSMatOps, ZOLTDSMatOpsReset>(); }

}  // namespace

extern "C" int ZOLTDSMatOpsReset(ZOLTDSMatOps *ops) {
  if (!ops) return 0;
  ops->id = 0;
  ops->zeroentries = 0;
  ops->mult = 0;
  ops->getsize = 0;
  ops->setarray = 0;
  ops->vecvec = 0;
  ops->test = 0;
  ops->view = 0;
  ops->destroy = 0;
  ops->name = ZOLT_DSMAT_NOT_SET;
  return 0;
}

extern "C" int ZOLTDSMatInitialize(ZOLTDSMat *DS) {
  // The shared empty table stands in for a kind, and ZOLTDSMatTest recognises it by address, so a
  // fresh handle passes the test without any slot being called.
  DS->ops = notset_table();
  DS->data = 0;
  return 0;
}

extern "C" int ZOLTDSMatSetData(ZOLTDSMat *DS, ZOLTDSMatOps *ops, void *data) {
  DS->ops = ops;
  DS->data = data;
  // Both fields must be in place first, because the test reads the table and the data from the
  // handle.
  ZOLT_CHECK(ZOLTDSMatTest(*DS));
  return 0;
}

extern "C" int ZOLTDSMatTest(ZOLTDSMat DS) {
  // The test slot is optional: a null table, the empty table or a kind without a test all return
  // 0.
  if (!DS.ops || DS.ops == notset_table() || !DS.ops->test) return 0;
  ZOLTLog(120, "Start to set DS Matrix\n");
  ZOLT_CHECK_SLOT(DS, DS.ops->test(DS.data));
  ZOLTLog(120, "Done set DS Matrix\n");
  return 0;
}

extern "C" int ZOLTDSMatDestroy(ZOLTDSMat *DS) {
  if (!DS->ops) return 0;
  if (DS->ops->destroy) {
    ZOLT_CHECK_SLOT(*DS, DS->ops->destroy(DS->data));
  }
  // Returning to the empty table with null data means a second destroy finds no destroy slot and
  // cannot release the data twice.
  ZOLTDSMatInitialize(DS);
  return 0;
}

extern "C" int ZOLTDSMatSetArray(ZOLTDSMat DS, ZOLTVMat T) {
  // Checked before the array is taken from T, so an unsupported kind is reported with nothing to
  // restore.
  if (ZOLT_SLOT_MISSING(DS, setarray)) ZOLT_REPORT_MISSING(DS);
  int n = 0, nn = 0;
  double *v = 0;
  ZOLT_CHECK(ZOLTVMatGetSize(T, &n));
  ZOLT_CHECK(ZOLTVMatGetArray(T, &v, &nn));
  ZOLT_CHECK_SLOT(DS, DS.ops->setarray(DS.data, v, nn, n));
  ZOLT_CHECK(ZOLTVMatRestoreArray(T, &v, &nn));
  return 0;
}

extern "C" int ZOLTDSMatMult(ZOLTDSMat DS, SDPConeVec x, SDPConeVec y) {
  // Only y's length is passed on, so x must have the same length.
  ZOLT_USE_SLOT(DS, mult, x.val, y.val, y.dim);
  return 0;
}

extern "C" int ZOLTDSVecVec(ZOLTDSMat DS, SDPConeVec x, double *r) {
  ZOLT_USE_SLOT(DS, vecvec, x.val, x.dim, r);
  return 0;
}

extern "C" int ZOLTDSMatGetSize(ZOLTDSMat DS, int *n) {
  ZOLT_USE_SLOT(DS, getsize, n);
  return 0;
}

extern "C" int ZOLTDSMatView(ZOLTDSMat DS) {
  ZOLT_USE_SLOT(DS, view);
  return 0;
}
