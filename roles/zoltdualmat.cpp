/* Generic wrappers of the dual slack matrix role.  A destroyed handle has
 * no table; every operation on it reports the not-defined line. */
#include "zoltdualmat.h"

namespace {

const char kNotSetName[] = "NOT SET YET";

const char *ops_name(const ZOLTDualMatOps *ops) {
  if (!ops) return kNotSetName;
  return ops->name ? ops->name : "";
}

/* The table of a handle without a kind, every slot empty: built on first
 * use (a function-local static) and only read afterwards. */
ZOLTDualMatOps *notset_table() {
  static ZOLTDualMatOps table = [] {
    ZOLTDualMatOps t;
    ZOLTDualMatOpsReset(&t);
    return t;
  }();
  return &table;
}

}  // namespace

#define DUALMAT_NOT_DEFINED(S) ZOLT_ERROR(1, "Dual natrix type: %s, Operation not defined\n", ops_name((S).ops))

#define DUALMAT_CALL(S, call)                                       \
  do {                                                              \
    int zolt_code_ = (call);                                        \
    if (zolt_code_) {                                               \
      ZOLT_PRINT_ERROR("Dual natrix type: %s,\n", ops_name((S).ops)); \
      return zolt_code_;                                            \
    }                                                               \
  } while (0)

#define DUALMAT_SLOT(S, slot) ((S).ops && (S).ops->slot)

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
  ops->name = kNotSetName;
  return 0;
}

extern "C" int ZOLTDualMatInitialize(ZOLTDualMat *S) {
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
  if (!S.ops || S.ops == notset_table() || !S.ops->test) return 0;
  DUALMAT_CALL(S, S.ops->test(S.data));
  return 0;
}

extern "C" int ZOLTDualMatDestroy(ZOLTDualMat *S) {
  if (S->ops && S->ops->destroy) {
    DUALMAT_CALL(*S, S->ops->destroy(S->data));
  }
  S->ops = 0;
  S->data = 0;
  return 0;
}

extern "C" int ZOLTDualMatSetArray(ZOLTDualMat S, ZOLTVMat T) {
  if (!DUALMAT_SLOT(S, setarray)) DUALMAT_NOT_DEFINED(S);
  int n = 0, nn = 0;
  double *v = 0;
  ZOLT_CHECK(ZOLTVMatGetSize(T, &n));
  ZOLT_CHECK(ZOLTVMatGetArray(T, &v, &nn));
  DUALMAT_CALL(S, S.ops->setarray(S.data, v, nn, n));
  ZOLT_CHECK(ZOLTVMatRestoreArray(T, &v, &nn));
  return 0;
}

extern "C" int ZOLTDualMatCholeskyFactor(ZOLTDualMat S, int *psd) {
  if (!DUALMAT_SLOT(S, choleskyfactor)) DUALMAT_NOT_DEFINED(S);
  int flag = 0;
  DUALMAT_CALL(S, S.ops->choleskyfactor(S.data, &flag));
  *psd = (flag == 0) ? 1 : 0;
  return 0;
}

extern "C" int ZOLTDualMatCholeskySolveForward(ZOLTDualMat S, SDPConeVec b, SDPConeVec x) {
  if (!DUALMAT_SLOT(S, choleskysolveforward)) DUALMAT_NOT_DEFINED(S);
  DUALMAT_CALL(S, S.ops->choleskysolveforward(S.data, b.val, x.val, x.dim));
  return 0;
}

extern "C" int ZOLTDualMatDualMatCholeskySolveBackward(ZOLTDualMat S, SDPConeVec b, SDPConeVec x) {
  if (!DUALMAT_SLOT(S, choleskysolvebackward)) DUALMAT_NOT_DEFINED(S);
  DUALMAT_CALL(S, S.ops->choleskysolvebackward(S.data, b.val, x.val, x.dim));
  return 0;
}

extern "C" int ZOLTDualMatInvert(ZOLTDualMat S) {
  if (!DUALMAT_SLOT(S, invert)) DUALMAT_NOT_DEFINED(S);
  DUALMAT_CALL(S, S.ops->invert(S.data));
  return 0;
}

extern "C" int ZOLTDualMatInverseAdd(ZOLTDualMat S, double a, ZOLTVMat T) {
  if (!DUALMAT_SLOT(S, inverseadd)) DUALMAT_NOT_DEFINED(S);
  int n = 0, nn = 0;
  double *v = 0;
  ZOLT_CHECK(ZOLTVMatGetSize(T, &n));
  ZOLT_CHECK(ZOLTVMatGetArray(T, &v, &nn));
  DUALMAT_CALL(S, S.ops->inverseadd(S.data, a, v, nn, n));
  ZOLT_CHECK(ZOLTVMatRestoreArray(T, &v, &nn));
  return 0;
}

extern "C" int ZOLTDualMatInverseMultiply(ZOLTDualMat S, ZOLTIndex ind, SDPConeVec b, SDPConeVec x) {
  if (!DUALMAT_SLOT(S, inversemultiply)) DUALMAT_NOT_DEFINED(S);
  int *list = ind.indx ? ind.indx + 1 : 0;
  int count = ind.indx ? ind.indx[0] : b.dim;
  DUALMAT_CALL(S, S.ops->inversemultiply(S.data, list, count, b.val, x.val, x.dim));
  return 0;
}

extern "C" int ZOLTDualMatLogDeterminant(ZOLTDualMat S, double *logdet) {
  if (!DUALMAT_SLOT(S, logdeterminant)) DUALMAT_NOT_DEFINED(S);
  DUALMAT_CALL(S, S.ops->logdeterminant(S.data, logdet));
  return 0;
}

extern "C" int ZOLTDualMatIsFull(ZOLTDualMat S, int *full) {
  *full = 0;
  if (!DUALMAT_SLOT(S, isfull)) DUALMAT_NOT_DEFINED(S);
  int f = 0;
  DUALMAT_CALL(S, S.ops->isfull(S.data, &f));
  *full = f ? 1 : 0;
  return 0;
}

extern "C" int ZOLTDualMatGetSize(ZOLTDualMat S, int *n) {
  if (!DUALMAT_SLOT(S, getsize)) DUALMAT_NOT_DEFINED(S);
  DUALMAT_CALL(S, S.ops->getsize(S.data, n));
  return 0;
}

extern "C" int ZOLTDualMatView(ZOLTDualMat S) {
  if (!DUALMAT_SLOT(S, view)) DUALMAT_NOT_DEFINED(S);
  DUALMAT_CALL(S, S.ops->view(S.data));
  return 0;
}
