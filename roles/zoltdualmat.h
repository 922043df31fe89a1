/* The dual slack matrix role S of a semidefinite block: operation table,
 * handle and wrappers (set from an X array, factor, invert, apply). */
#ifndef ZOLTDUALMAT_H
#define ZOLTDUALMAT_H

#include "sdpconevec.h"
#include "zoltdispatch.h"
#include "zoltxmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot order is fixed; every slot takes the kind's data pointer first. */
typedef struct {
  int id;
  int (*setarray)(void *, double[], int, int);
  int (*getarray)(void *, double **, int *);
  int (*choleskyfactor)(void *, int *);
  int (*choleskysolveforward)(void *, double[], double[], int);
  int (*choleskysolvebackward)(void *, double[], double[], int);
  int (*invert)(void *);
  int (*inverseadd)(void *, double, double[], int, int);
  int (*inversemultiply)(void *, int[], int, double[], double[], int);
  int (*choleskyforwardmultiply)(void *, double[], double[], int);
  int (*choleskybackwardmultiply)(void *, double[], double[], int);
  int (*logdeterminant)(void *, double *);
  int (*isfull)(void *, int *);
  int (*test)(void *);
  int (*getsize)(void *, int *);
  int (*destroy)(void *);
  int (*view)(void *);
  const char *name;
} ZOLTDualMatOps;

/* The name of the table of a handle without a kind. */
#define ZOLT_DUALMAT_NOT_SET "NOT SET YET"

typedef struct {
  ZOLTDualMatOps *ops;
  void *data;
} ZOLTDualMat;

int ZOLTDualMatOpsReset(ZOLTDualMatOps *ops);
int ZOLTDualMatInitialize(ZOLTDualMat *S);
int ZOLTDualMatSetData(ZOLTDualMat *S, ZOLTDualMatOps *ops, void *data);
int ZOLTDualMatTest(ZOLTDualMat S);
int ZOLTDualMatDestroy(ZOLTDualMat *S);

int ZOLTDualMatSetArray(ZOLTDualMat S, ZOLTVMat T);
int ZOLTDualMatCholeskyFactor(ZOLTDualMat S, int *psd);
int ZOLTDualMatCholeskySolveForward(ZOLTDualMat S, SDPConeVec b, SDPConeVec x);
int ZOLTDualMatDualMatCholeskySolveBackward(ZOLTDualMat S, SDPConeVec b, SDPConeVec x);
int ZOLTDualMatInvert(ZOLTDualMat S);
int ZOLTDualMatInverseAdd(ZOLTDualMat S, double a, ZOLTVMat T);
int ZOLTDualMatInverseMultiply(ZOLTDualMat S, ZOLTIndex ind, SDPConeVec b, SDPConeVec x);
int ZOLTDualMatLogDeterminant(ZOLTDualMat S, double *logdet);
int ZOLTDualMatIsFull(ZOLTDualMat S, int *full);
int ZOLTDualMatGetSize(ZOLTDualMat S, int *n);
int ZOLTDualMatView(ZOLTDualMat S);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* How calls through the role's tables fail (zoltdispatch.h). */
extern "C++" {
inline ZOLTRole ZOLTTableRole(const ZOLTDualMatOps *) {
  return {"Dual natrix type: %s, Operation not defined\n", "Dual natrix type: %s,\n", ZOLT_ERR_FAILED};
}
inline const char *ZOLTTableName(const ZOLTDualMatOps *ops) { return !ops ? ZOLT_DUALMAT_NOT_SET : ops->name ? ops->name : ""; }
}
#endif
#endif
