/* The primal-matrix role X of a semidefinite block, also the block's assembly
 * buffer with a raw array: operation table, handle and wrappers. */
#ifndef ZOLTXMAT_H
#define ZOLTXMAT_H

#include "sdpconevec.h"
#include "zoltdispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot order is fixed; every slot takes the kind's data pointer first. */
typedef struct {
  int id;
  int (*getsize)(void *, int *);
  int (*addouterproduct)(void *, double, double[], int);
  int (*mult)(void *, double[], double[], int);
  int (*scalediagonal)(void *, double);
  int (*shiftdiagonal)(void *, double);
  int (*normf2)(void *, int, double *);
  int (*zeroentries)(void *);
  int (*getarray)(void *, double **, int *);
  int (*restorearray)(void *, double **, int *);
  int (*mineigenvalue)(void *, double[], double[], int, double *);
  int (*test)(void *);
  int (*destroy)(void *);
  int (*view)(void *);
  const char *name;
} ZOLTVMatOps;

/* The name of the table of a handle without a kind. */
#define ZOLT_VMAT_NOT_SET "NOT SET YET"

typedef struct {
  ZOLTVMatOps *ops;
  void *data;
} ZOLTVMat;

int ZOLTVMatOpsReset(ZOLTVMatOps *ops);
int ZOLTVMatInitialize(ZOLTVMat *X);
int ZOLTVMatSetData(ZOLTVMat *X, ZOLTVMatOps *ops, void *data);
int ZOLTVMatTest(ZOLTVMat X);
int ZOLTVMatDestroy(ZOLTVMat *X);
int ZOLTVMatIsSet(ZOLTVMat X, int *flag);

int ZOLTVMatGetSize(ZOLTVMat X, int *n);
int ZOLTVMatAddOuterProduct(ZOLTVMat X, double a, SDPConeVec v);
int ZOLTVMatMult(ZOLTVMat X, SDPConeVec z, SDPConeVec y);
int ZOLTVMatScaleDiagonal(ZOLTVMat X, double a);
int ZOLTVMatShiftDiagonal(ZOLTVMat X, double a);
int ZOLTVMatNormF2(ZOLTVMat X, double *r);
int ZOLTVMatZeroEntries(ZOLTVMat X);
int ZOLTVMatGetArray(ZOLTVMat X, double **v, int *nn);
int ZOLTVMatRestoreArray(ZOLTVMat X, double **v, int *nn);
int ZOLTVMatMinEigenvalue(ZOLTVMat X, SDPConeVec w1, SDPConeVec w2, double *lambda);
int ZOLTVMatView(ZOLTVMat X);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* How calls through the role's tables fail (zoltdispatch.h). */
extern "C++" {
inline ZOLTRole ZOLTTableRole(const ZOLTVMatOps *) {
  return {"X Matrix type: %s, Operation not defined. Perhaps no X matrix has been set.\n", "X Matrix type: %s,\n", ZOLT_ERR_FAILED};
}
inline const char *ZOLTTableName(const ZOLTVMatOps *ops) { return !ops ? ZOLT_VMAT_NOT_SET : ops->name ? ops->name : ""; }
}
#endif
#endif
