/* Generic wrappers of the cone operation table: each checks its slot, calls
 * it and reports an empty or failing slot with the cone kind's name. */
#include "zoltcone.h"

#include "zolterror.h"

namespace {

/* The table of an entry whose cone has been destroyed (or never set): built
 * on first use (a function-local static) and only read afterwards. */
ZOLTConeOps *EmptyConeOps() {
  static ZOLTConeOps table = [] {
    ZOLTConeOps t;
    ZOLTConeOpsInitialize(&t);
    return t;
  }();
  return &table;
}

const char *ConeName(const ZOLTConeOps *ops) {
  return (ops && ops->conename) ? ops->conename : "NOT NAMED YET";
}

}  // namespace

/* Reports an empty slot (code 10) or a failing one (its code) and returns
 * from the wrapper; a null table counts as the empty table. */
#define ZOLT_CONE_CALL(cone, slot, ...)                                                \
  do {                                                                                 \
    if (!(cone).ops || !(cone).ops->slot) {                                            \
      ZOLT_PRINT_ERROR("Cone type: %s, Operation not defined\n", ConeName((cone).ops)); \
      return 10;                                                                       \
    }                                                                                  \
    int zolt_cone_info_ = (cone).ops->slot((cone).data, __VA_ARGS__);                  \
    if (zolt_cone_info_) {                                                             \
      ZOLT_PRINT_ERROR("Cone type: %s,\n", ConeName((cone).ops));                       \
      return zolt_cone_info_;                                                          \
    }                                                                                  \
  } while (0)

#define ZOLT_CONE_CALL0(cone, slot)                                                    \
  do {                                                                                 \
    if (!(cone).ops || !(cone).ops->slot) {                                            \
      ZOLT_PRINT_ERROR("Cone type: %s, Operation not defined\n", ConeName((cone).ops)); \
      return 10;                                                                       \
    }                                                                                  \
    int zolt_cone_info_ = (cone).ops->slot((cone).data);                               \
    if (zolt_cone_info_) {                                                             \
      ZOLT_PRINT_ERROR("Cone type: %s,\n", ConeName((cone).ops));                       \
      return zolt_cone_info_;                                                          \
    }                                                                                  \
  } while (0)

extern "C" int ZOLTConeOpsInitialize(ZOLTConeOps *ops) {
  if (!ops) return 0;
  ops->coneid = 0;
  ops->conesize = 0;
  ops->conesetup = 0;
  ops->conesetup2 = 0;
  ops->conecomputes = 0;
  ops->coneinverts = 0;
  ops->conelogdet = 0;
  ops->conesetxmaker = 0;
  ops->conecomputex = 0;
  ops->conehessian = 0;
  ops->conemultiplyadd = 0;
  ops->conerhs = 0;
  ops->conemaxstep = 0;
  ops->coneanorm2 = 0;
  ops->conesparsity = 0;
  ops->conemonitor = 0;
  ops->conedestroy = 0;
  ops->coneview = 0;
  ops->coneerrors = 0;
  ops->conename = "NOT NAMED YET";
  return 0;
}

extern "C" int ZOLTConeInitialize(ZOLTCone *cone) {
  if (!cone) return 0;
  cone->ops = EmptyConeOps();
  cone->data = 0;
  return 0;
}

extern "C" int ZOLTConeGetDimension(ZOLTCone cone, double *n) {
  double size = 0.0;
  ZOLT_CONE_CALL(cone, conesize, &size);
  *n = size;
  return 0;
}

extern "C" int ZOLTConeSetUp(ZOLTCone cone, ZOLTVec y) {
  ZOLT_CONE_CALL(cone, conesetup, y);
  return 0;
}

extern "C" int ZOLTConeSetUp2(ZOLTCone cone, ZOLTVec y, ZOLTSchurMat M) {
  ZOLT_CONE_CALL(cone, conesetup2, y, M);
  return 0;
}

extern "C" int ZOLTConeComputeS(ZOLTCone cone, ZOLTVec y, int kind, int *psdefinite) {
  ZOLT_CONE_CALL(cone, conecomputes, y, kind, psdefinite);
  return 0;
}

extern "C" int ZOLTConeInvertS(ZOLTCone cone) {
  ZOLT_CONE_CALL0(cone, coneinverts);
  return 0;
}

extern "C" int ZOLTConeComputeLogSDeterminant(ZOLTCone cone, double *first, double *logdet) {
  double v1 = 0.0, v2 = 0.0;
  ZOLT_CONE_CALL(cone, conelogdet, &v1, &v2);
  *first = v1;
  *logdet = v2;
  return 0;
}

extern "C" int ZOLTConeSetXMaker(ZOLTCone cone, double mu, ZOLTVec y, ZOLTVec dy) {
  ZOLT_CONE_CALL(cone, conesetxmaker, mu, y, dy);
  return 0;
}

/* The cone's X . S is added to the caller's accumulator. */
extern "C" int ZOLTConeComputeX(ZOLTCone cone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX,
                                double *tracexs) {
  double trxs = 0.0;
  ZOLT_CONE_CALL(cone, conecomputex, mu, y, dy, AX, &trxs);
  *tracexs += trxs;
  return 0;
}

extern "C" int ZOLTConeComputeHessian(ZOLTCone cone, double mu, ZOLTSchurMat M, ZOLTVec vrhs1,
                                      ZOLTVec vrhs2) {
  ZOLT_CONE_CALL(cone, conehessian, mu, M, vrhs1, vrhs2);
  return 0;
}

extern "C" int ZOLTConeMultiplyAdd(ZOLTCone cone, double mu, ZOLTVec vrow, ZOLTVec vin,
                                   ZOLTVec vout) {
  ZOLT_CONE_CALL(cone, conemultiplyadd, mu, vrow, vin, vout);
  return 0;
}

extern "C" int ZOLTConeComputeRHS(ZOLTCone cone, double mu, ZOLTVec vrow, ZOLTVec vrhs1,
                                  ZOLTVec vrhs2) {
  ZOLT_CONE_CALL(cone, conerhs, mu, vrow, vrhs1, vrhs2);
  return 0;
}

/* A cone that leaves the output alone sets no limit (1e30). */
extern "C" int ZOLTConeComputeMaxStepLength(ZOLTCone cone, ZOLTVec dy, int kind, double *maxstep) {
  double step = 1.0e30;
  ZOLT_CONE_CALL(cone, conemaxstep, dy, kind, &step);
  *maxstep = step;
  return 0;
}

extern "C" int ZOLTConeANorm2(ZOLTCone cone, ZOLTVec anorm2) {
  ZOLT_CONE_CALL(cone, coneanorm2, anorm2);
  return 0;
}

extern "C" int ZOLTConeSparsityInSchurMat(ZOLTCone cone, int row, int *count, int marks[], int n) {
  int nnz = 0;
  ZOLT_CONE_CALL(cone, conesparsity, row, &nnz, marks, n);
  if (count) *count = nnz;
  return 0;
}

extern "C" int ZOLTConeMonitor(ZOLTCone cone, int tag) {
  ZOLT_CONE_CALL(cone, conemonitor, tag);
  return 0;
}

/* After a successful destroy the entry holds the empty table. */
extern "C" int ZOLTConeDestroy(ZOLTCone *cone) {
  if (!cone) return 0;
  ZOLT_CONE_CALL0(*cone, conedestroy);
  ZOLTConeInitialize(cone);
  return 0;
}

extern "C" int ZOLTConeView(ZOLTCone cone) {
  ZOLT_CONE_CALL0(cone, coneview);
  return 0;
}

extern "C" int ZOLTConeComputeErrors(ZOLTCone cone, ZOLTVec y, ZOLTVec ax, double e[4]) {
  /* A kind without measures is not an error: the caller then cannot
   * certify the result, and says so. */
  if (!cone.ops || !cone.ops->coneerrors) return 10;
  int info = cone.ops->coneerrors(cone.data, y, ax, e);
  if (info) {
    ZOLT_PRINT_ERROR("Cone type: %s,\n", ConeName(cone.ops));
    return info;
  }
  return 0;
}
