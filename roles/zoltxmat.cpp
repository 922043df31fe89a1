/* Generic wrappers of the primal-matrix role X.  Using X before the cone's
 * set-up created it gives the not-defined line that says so. */
#include "zoltxmat.h"

namespace {

const char kNotSetName[] = "NOT SET YET";

const char *ops_name(const ZOLTVMatOps *ops) {
  if (!ops) return kNotSetName;
  return ops->name ? ops->name : "";
}

/* The table of a handle without a kind, every slot empty: built on first
 * use (a function-local static) and only read afterwards. */
ZOLTVMatOps *notset_table() {
  static ZOLTVMatOps table = [] {
    ZOLTVMatOps t;
    ZOLTVMatOpsReset(&t);
    return t;
  }();
  return &table;
}

}  // namespace

#define VMAT_NOT_DEFINED(X)                                                                            \
  ZOLT_ERROR(1, "X Matrix type: %s, Operation not defined. Perhaps no X matrix has been set.\n", \
             ops_name((X).ops))

#define VMAT_CALL(X, call)                                        \
  do {                                                            \
    int zolt_code_ = (call);                                      \
    if (zolt_code_) {                                             \
      ZOLT_PRINT_ERROR("X Matrix type: %s,\n", ops_name((X).ops)); \
      return zolt_code_;                                          \
    }                                                             \
  } while (0)

#define VMAT_SLOT(X, slot) ((X).ops && (X).ops->slot)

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
  ops->name = kNotSetName;
  return 0;
}

extern "C" int ZOLTVMatInitialize(ZOLTVMat *X) {
  X->ops = notset_table();
  X->data = 0;
  return 0;
}

extern "C" int ZOLTVMatSetData(ZOLTVMat *X, ZOLTVMatOps *ops, void *data) {
  X->ops = ops;
  X->data = data;
  ZOLT_CHECK(ZOLTVMatTest(*X));
  return 0;
}

extern "C" int ZOLTVMatTest(ZOLTVMat X) {
  if (!X.ops || X.ops == notset_table() || !X.ops->test) return 0;
  VMAT_CALL(X, X.ops->test(X.data));
  return 0;
}

extern "C" int ZOLTVMatDestroy(ZOLTVMat *X) {
  if (!X->ops) return 0;
  if (X->ops->destroy) {
    VMAT_CALL(*X, X->ops->destroy(X->data));
  }
  ZOLTVMatInitialize(X);
  return 0;
}

extern "C" int ZOLTVMatIsSet(ZOLTVMat X, int *flag) {
  *flag = (X.ops && X.ops != notset_table()) ? 1 : 0;
  return 0;
}

extern "C" int ZOLTVMatGetSize(ZOLTVMat X, int *n) {
  if (!VMAT_SLOT(X, getsize)) return 0;
  VMAT_CALL(X, X.ops->getsize(X.data, n));
  return 0;
}

extern "C" int ZOLTVMatAddOuterProduct(ZOLTVMat X, double a, SDPConeVec v) {
  if (!VMAT_SLOT(X, addouterproduct)) VMAT_NOT_DEFINED(X);
  VMAT_CALL(X, X.ops->addouterproduct(X.data, a, v.val, v.dim));
  return 0;
}

extern "C" int ZOLTVMatMult(ZOLTVMat X, SDPConeVec z, SDPConeVec y) {
  if (!VMAT_SLOT(X, mult)) VMAT_NOT_DEFINED(X);
  VMAT_CALL(X, X.ops->mult(X.data, z.val, y.val, y.dim));
  return 0;
}

extern "C" int ZOLTVMatScaleDiagonal(ZOLTVMat X, double a) {
  if (!VMAT_SLOT(X, scalediagonal)) VMAT_NOT_DEFINED(X);
  VMAT_CALL(X, X.ops->scalediagonal(X.data, a));
  return 0;
}

extern "C" int ZOLTVMatShiftDiagonal(ZOLTVMat X, double a) {
  if (!VMAT_SLOT(X, shiftdiagonal)) VMAT_NOT_DEFINED(X);
  VMAT_CALL(X, X.ops->shiftdiagonal(X.data, a));
  return 0;
}

extern "C" int ZOLTVMatNormF2(ZOLTVMat X, double *r) {
  if (!VMAT_SLOT(X, normf2)) VMAT_NOT_DEFINED(X);
  double *v = 0;
  int nn = 0;
  ZOLT_CHECK(ZOLTVMatGetArray(X, &v, &nn));
  VMAT_CALL(X, X.ops->normf2(X.data, nn, r));
  ZOLT_CHECK(ZOLTVMatRestoreArray(X, &v, &nn));
  return 0;
}

extern "C" int ZOLTVMatZeroEntries(ZOLTVMat X) {
  if (!VMAT_SLOT(X, zeroentries)) VMAT_NOT_DEFINED(X);
  VMAT_CALL(X, X.ops->zeroentries(X.data));
  return 0;
}

extern "C" int ZOLTVMatGetArray(ZOLTVMat X, double **v, int *nn) {
  if (!VMAT_SLOT(X, getarray)) {
    *v = 0;
    *nn = 0;
    return 0;
  }
  VMAT_CALL(X, X.ops->getarray(X.data, v, nn));
  return 0;
}

extern "C" int ZOLTVMatRestoreArray(ZOLTVMat X, double **v, int *nn) {
  if (!VMAT_SLOT(X, restorearray)) {
    *v = 0;
    *nn = 0;
    return 0;
  }
  VMAT_CALL(X, X.ops->restorearray(X.data, v, nn));
  return 0;
}

extern "C" int ZOLTVMatMinEigenvalue(ZOLTVMat X, SDPConeVec w1, SDPConeVec w2, double *lambda) {
  if (!VMAT_SLOT(X, mineigenvalue)) VMAT_NOT_DEFINED(X);
  VMAT_CALL(X, X.ops->mineigenvalue(X.data, w1.val, w2.val, w1.dim, lambda));
  return 0;
}

extern "C" int ZOLTVMatView(ZOLTVMat X) {
  if (!VMAT_SLOT(X, view)) VMAT_NOT_DEFINED(X);
  VMAT_CALL(X, X.ops->view(X.data));
  return 0;
}
