/* The cone operation table, the registered-cone record and the generic
 * wrappers.  Every constraint family is a cone behind this table; the solver
 * calls one wrapper on every cone and combines the answers. */
#ifndef ZOLTCONE_H
#define ZOLTCONE_H

#include "sdpvec.h"
#include "zolt_types.h"
#include "zoltdispatch.h"
#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot order is fixed; every slot takes the cone's data pointer first. */
typedef struct {
  int coneid;
  int (*conesize)(void *, double *);
  int (*conesetup)(void *, ZOLTVec);
  int (*conesetup2)(void *, ZOLTVec, ZOLTSchurMat);
  int (*conecomputes)(void *, ZOLTVec, int, int *);
  int (*coneinverts)(void *);
  int (*conelogdet)(void *, double *, double *);
  int (*conesetxmaker)(void *, double, ZOLTVec, ZOLTVec);
  int (*conecomputex)(void *, double, ZOLTVec, ZOLTVec, ZOLTVec, double *);
  int (*conehessian)(void *, double, ZOLTSchurMat, ZOLTVec, ZOLTVec);
  int (*conemultiplyadd)(void *, double, ZOLTVec, ZOLTVec, ZOLTVec);
  int (*conerhs)(void *, double, ZOLTVec, ZOLTVec, ZOLTVec);
  int (*conemaxstep)(void *, ZOLTVec, int, double *);
  int (*coneanorm2)(void *, ZOLTVec);
  int (*conesparsity)(void *, int, int *, int[], int);
  int (*conemonitor)(void *, int);
  int (*conedestroy)(void *);
  int (*coneview)(void *);
  /* Measures of the user's problem at a point y (y[0] the coefficient of C
   * as in the solver's layout, y[m+1] ignored) and the cone's current X:
   * adds C . X to ax[0] and A_i . X to ax[i]; e[0] := min(e[0], lambda_min
   * of X), e[1] := min(e[1], lambda_min of the slack at y), where a
   * positive definite matrix may report 0 instead of its eigenvalue;
   * e[2] += X . slack; e[3] += squared Frobenius norm of C; a semidefinite
   * kind also e[4] := min(e[4], lambda_min of the slack in each block's own
   * scale over the size of its data there, 0 when it is positive definite,
   * see sdpconeerrors.cpp). */
  int (*coneerrors)(void *, ZOLTVec, ZOLTVec, double[5]);
  const char *conename;
} ZOLTConeOps;

typedef struct {
  ZOLTConeOps *ops;
  void *data;
} ZOLTCone;

/* Registers a cone (its table and data) with the solver, which calls it
 * from then on and destroys it with itself (solver/zoltcops.cpp). */
int ZOLTAddCone(ZOLT zolt, ZOLTConeOps *ops, void *data);
/* The timing table of the solver a cone is registered with (null for an
 * invalid handle): cones that time their own work register events in it. */
ZOLTEventLog *ZOLTGetEventLog(ZOLT zolt);

int ZOLTConeOpsInitialize(ZOLTConeOps *ops);
int ZOLTConeInitialize(ZOLTCone *cone);

int ZOLTConeGetDimension(ZOLTCone cone, double *n);
int ZOLTConeSetUp(ZOLTCone cone, ZOLTVec y);
int ZOLTConeSetUp2(ZOLTCone cone, ZOLTVec y, ZOLTSchurMat M);
int ZOLTConeComputeS(ZOLTCone cone, ZOLTVec y, int kind, int *psdefinite);
int ZOLTConeInvertS(ZOLTCone cone);
int ZOLTConeComputeLogSDeterminant(ZOLTCone cone, double *first, double *logdet);
int ZOLTConeSetXMaker(ZOLTCone cone, double mu, ZOLTVec y, ZOLTVec dy);
int ZOLTConeComputeX(ZOLTCone cone, double mu, ZOLTVec y, ZOLTVec dy, ZOLTVec AX, double *tracexs);
int ZOLTConeComputeHessian(ZOLTCone cone, double mu, ZOLTSchurMat M, ZOLTVec vrhs1, ZOLTVec vrhs2);
int ZOLTConeMultiplyAdd(ZOLTCone cone, double mu, ZOLTVec vrow, ZOLTVec vin, ZOLTVec vout);
int ZOLTConeComputeRHS(ZOLTCone cone, double mu, ZOLTVec vrow, ZOLTVec vrhs1, ZOLTVec vrhs2);
int ZOLTConeComputeMaxStepLength(ZOLTCone cone, ZOLTVec dy, int kind, double *maxstep);
int ZOLTConeANorm2(ZOLTCone cone, ZOLTVec anorm2);
int ZOLTConeSparsityInSchurMat(ZOLTCone cone, int row, int *count, int marks[], int n);
int ZOLTConeMonitor(ZOLTCone cone, int tag);
int ZOLTConeDestroy(ZOLTCone *cone);
int ZOLTConeView(ZOLTCone cone);
/* 10 without a message when the cone has no error measures. */
int ZOLTConeComputeErrors(ZOLTCone cone, ZOLTVec y, ZOLTVec ax, double e[5]);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* How calls through cone tables fail (zoltdispatch.h). */
extern "C++" {
inline ZOLTRole ZOLTTableRole(const ZOLTConeOps *) {
  return {"Cone type: %s, Operation not defined\n", "Cone type: %s,\n", ZOLT_ERR_EMPTY_SLOT};
}
inline const char *ZOLTTableName(const ZOLTConeOps *ops) {
  return (ops && ops->conename) ? ops->conename : "NOT NAMED YET";
}
}
#endif
#endif
