/* Generic wrappers of the cone operation table: each checks its slot, calls
 * it and reports an empty or failing slot with the cone kind's name. */
#include "zoltcone.h"

#include "zoltdispatch.h"
#include "zolterror.h"

namespace {

/* The table of an entry whose cone has been destroyed (or never set): every slot empty. */
ZOLTConeOps *EmptyConeOps() { return ZOLTTableOnce<ZOLTConeOps, ZOLTConeOpsInitialize>(); }

}  // namespace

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
  ZOLT_USE_SLOT(cone, conesize, &size);
  *n = size;
  return 0;
}

extern "C" int ZOLTConeSetUp(ZOLTCone cone, ZOLTVec y) {
  ZOLT_USE_SLOT(cone, conesetup, y);
  return 0;
}

extern "C" int ZOLTConeSetUp2(ZOLTCone cone, ZOLTVec y, ZOLTSchurMat M) {
  ZOLT_USE_SLOT(cone, conesetup2, y, M);
  return 0;
}

extern "C" int ZOLTConeComputeS(ZOLTCone cone, ZOLTVec y, int kind, int *psdefinite) {
  ZOLT_USE_SLOT(cone, conecomputes, y, kind, psdefinite);
  return 0;
}

extern "C" int ZOLTConeInvertS(ZOLTCone cone) {
  ZOLT_USE_SLOT(cone, coneinverts);
  return 0;
}

extern "C" int ZOLTConeComputeLogSDeterminant(ZOLTCone cone, double *first, double *logdet) {
  double v1 = 0.0, v2 = 0.0;
  ZOLT_USE_SLOT(cone, conelogdet, &v1, &v2);
  *first = v1;
  *logdet = v2;
  return 0;
}

extern "C" int ZOLTConeSetXMaker(ZOLTCone cone, double mu, ZOLTVec y, ZOLTVec dy) {
  ZOLT_USE_SLOT(cone, conesetxmaker, mu, y, dy);
  return 0;
}

/* The cone's X . S is added to the caller's accumulator. */
extern "C" int ZOLTConeComputeX(ZOLTCone cone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX,
                                double *tracexs) {
  double trxs = 0.0;
  ZOLT_USE_SLOT(cone, conecomputex, mu, y, dy, AX, &trxs);
  *tracexs += trxs;
  return 0;
}

extern "C" int ZOLTConeComputeHessian(ZOLTCone cone, double mu, ZOLTSchurMat M, ZOLTVec vrhs1,
                                      ZOLTVec vrhs2) {
  ZOLT_USE_SLOT(cone, conehessian, mu, M, vrhs1, vrhs2);
  return 0;
}

extern "C" int ZOLTConeMultiplyAdd(ZOLTCone cone, double mu, ZOLTVec vrow, ZOLTVec vin,
                                   ZOLTVec vout) {
  ZOLT_USE_SLOT(cone, conemultiplyadd, mu, vrow, vin, vout);
  return 0;
}

extern "C" int ZOLTConeComputeRHS(ZOLTCone cone, double mu, ZOLTVec vrow, ZOLTVec vrhs1,
                                  ZOLTVec vrhs2) {
  ZOLT_USE_SLOT(cone, conerhs, mu, vrow, vrhs1, vrhs2);
  return 0;
}

/* A cone that leaves the output alone sets no limit (1e30). */
extern "C" int ZOLTConeComputeMaxStepLength(ZOLTCone cone, ZOLTVec dy, int kind, double *maxstep) {
  double step = 1.0e30;
  ZOLT_USE_SLOT(cone, conemaxstep, dy, kind, &step);
  *maxstep = step;
  return 0;
}

extern "C" int ZOLTConeANorm2(ZOLTCone cone, ZOLTVec anorm2) {
  ZOLT_USE_SLOT(cone, coneanorm2, anorm2);
  return 0;
}

extern "C" int ZOLTConeSparsityInSchurMat(ZOLTCone cone, int row, int *count, int marks[], int n) {
  int nnz = 0;
  ZOLT_USE_SLOT(cone, conesparsity, row, &nnz, marks, n);
  if (count) *count = nnz;
  return 0;
}

extern "C" int ZOLTConeMonitor(ZOLTCone cone, int tag) {
  ZOLT_USE_SLOT(cone, conemonitor, tag);
  return 0;
}

/* After a successful destroy the entry holds the empty table. */
extern "C" int ZOLTConeDestroy(ZOLTCone *cone) {
  if (!cone) return 0;
  ZOLT_USE_SLOT(*cone, conedestroy);
  ZOLTConeInitialize(cone);
  return 0;
}

extern "C" int ZOLTConeView(ZOLTCone cone) {
  ZOLT_USE_SLOT(cone, coneview);
  return 0;
}

extern "C" int ZOLTConeComputeErrors(ZOLTCone cone, ZOLTVec y, ZOLTVec ax, double e[5]) {
  /* A kind without measures is not an error: the caller then cannot
   * certify the result, and says so. */
  if (!cone.ops || !cone.ops->coneerrors) return ZOLT_ERR_EMPTY_SLOT;
  int info = cone.ops->coneerrors(cone.data, y, ax, e);
  if (info) {
    ZOLT_PRINT_ERROR("Cone type: %s,\n", ZOLTTableName(cone.ops));
    return info;
  }
  return 0;
}
