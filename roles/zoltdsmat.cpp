/* Generic wrappers of the step-matrix role Delta S. */
#include "zoltdsmat.h"

namespace {

const char kNotSetName[] = "NOT SET YET";

const char *ops_name(const ZOLTDSMatOps *ops) {
  if (!ops) return kNotSetName;
  return ops->name ? ops->name : "";
}

/* The table of a handle without a kind, every slot empty: built on first
 * use (a function-local static) and only read afterwards. */
ZOLTDSMatOps *notset_table() {
  static ZOLTDSMatOps table = [] {
    ZOLTDSMatOps t;
    ZOLTDSMatOpsReset(&t);
    return t;
  }();
  return &table;
}

}  // namespace

#define DSMAT_NOT_DEFINED(D) ZOLT_ERROR(1, "Delta S Matrix type: %s, Operation not defined\n", ops_name((D).ops))

#define DSMAT_CALL(D, call)                                            \
  do {                                                                 \
    int zolt_code_ = (call);                                           \
    if (zolt_code_) {                                                  \
      ZOLT_PRINT_ERROR("Delta S Matrix type: %s,\n", ops_name((D).ops)); \
      return zolt_code_;                                               \
    }                                                                  \
  } while (0)

#define DSMAT_SLOT(D, slot) ((D).ops && (D).ops->slot)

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
  ops->name = kNotSetName;
  return 0;
}

extern "C" int ZOLTDSMatInitialize(ZOLTDSMat *DS) {
  DS->ops = notset_table();
  DS->data = 0;
  return 0;
}

extern "C" int ZOLTDSMatSetData(ZOLTDSMat *DS, ZOLTDSMatOps *ops, void *data) {
  DS->ops = ops;
  DS->data = data;
  ZOLT_CHECK(ZOLTDSMatTest(*DS));
  return 0;
}

extern "C" int ZOLTDSMatTest(ZOLTDSMat DS) {
  if (!DS.ops || DS.ops == notset_table() || !DS.ops->test) return 0;
  ZOLTLog(120, "Start to set DS Matrix\n");
  DSMAT_CALL(DS, DS.ops->test(DS.data));
  ZOLTLog(120, "Done set DS Matrix\n");
  return 0;
}

extern "C" int ZOLTDSMatDestroy(ZOLTDSMat *DS) {
  if (!DS->ops) return 0;
  if (DS->ops->destroy) {
    DSMAT_CALL(*DS, DS->ops->destroy(DS->data));
  }
  ZOLTDSMatInitialize(DS);
  return 0;
}

extern "C" int ZOLTDSMatSetArray(ZOLTDSMat DS, ZOLTVMat T) {
  if (!DSMAT_SLOT(DS, setarray)) DSMAT_NOT_DEFINED(DS);
  int n = 0, nn = 0;
  double *v = 0;
  ZOLT_CHECK(ZOLTVMatGetSize(T, &n));
  ZOLT_CHECK(ZOLTVMatGetArray(T, &v, &nn));
  DSMAT_CALL(DS, DS.ops->setarray(DS.data, v, nn, n));
  ZOLT_CHECK(ZOLTVMatRestoreArray(T, &v, &nn));
  return 0;
}

extern "C" int ZOLTDSMatMult(ZOLTDSMat DS, SDPConeVec x, SDPConeVec y) {
  if (!DSMAT_SLOT(DS, mult)) DSMAT_NOT_DEFINED(DS);
  DSMAT_CALL(DS, DS.ops->mult(DS.data, x.val, y.val, y.dim));
  return 0;
}

extern "C" int ZOLTDSVecVec(ZOLTDSMat DS, SDPConeVec x, double *r) {
  if (!DSMAT_SLOT(DS, vecvec)) DSMAT_NOT_DEFINED(DS);
  DSMAT_CALL(DS, DS.ops->vecvec(DS.data, x.val, x.dim, r));
  return 0;
}

extern "C" int ZOLTDSMatGetSize(ZOLTDSMat DS, int *n) {
  if (!DSMAT_SLOT(DS, getsize)) DSMAT_NOT_DEFINED(DS);
  DSMAT_CALL(DS, DS.ops->getsize(DS.data, n));
  return 0;
}

extern "C" int ZOLTDSMatView(ZOLTDSMat DS) {
  if (!DSMAT_SLOT(DS, view)) DSMAT_NOT_DEFINED(DS);
  DSMAT_CALL(DS, DS.ops->view(DS.data));
  return 0;
}
