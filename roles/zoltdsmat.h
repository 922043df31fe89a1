/* The step-matrix role Delta S of a semidefinite block: operation table,
 * handle and wrappers. */
#ifndef ZOLTDSMAT_H
#define ZOLTDSMAT_H

#include "sdpconevec.h"
#include "zoltdispatch.h"
#include "zoltxmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot order is fixed; every slot takes the kind's data pointer first. */
typedef struct {
  int id;
  int (*zeroentries)(void *);
  int (*mult)(void *, double[], double[], int);
  int (*getsize)(void *, int *);
  int (*setarray)(void *, double[], int, int);
  int (*vecvec)(void *, double[], int, double *);
  int (*test)(void *);
  int (*view)(void *);
  int (*destroy)(void *);
  const char *name;
} ZOLTDSMatOps;

/* The name of the table of a handle without a kind. */
#define ZOLT_DSMAT_NOT_SET "NOT SET YET"

typedef struct {
  ZOLTDSMatOps *ops;
  void *data;
} ZOLTDSMat;

int ZOLTDSMatOpsReset(ZOLTDSMatOps *ops);
int ZOLTDSMatInitialize(ZOLTDSMat *DS);
int ZOLTDSMatSetData(ZOLTDSMat *DS, ZOLTDSMatOps *ops, void *data);
int ZOLTDSMatTest(ZOLTDSMat DS);
int ZOLTDSMatDestroy(ZOLTDSMat *DS);

int ZOLTDSMatSetArray(ZOLTDSMat DS, ZOLTVMat T);
int ZOLTDSMatMult(ZOLTDSMat DS, SDPConeVec x, SDPConeVec y);
int ZOLTDSVecVec(ZOLTDSMat DS, SDPConeVec x, double *r);
int ZOLTDSMatGetSize(ZOLTDSMat DS, int *n);
int ZOLTDSMatView(ZOLTDSMat DS);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* How calls through the role's tables fail (zoltdispatch.h). */
extern "C++" {
inline ZOLTRole ZOLTTableRole(const ZOLTDSMatOps *) {
  return {"Delta S Matrix type: %s, Operation not defined\n", "Delta S Matrix type: %s,\n", ZOLT_ERR_FAILED};
}
inline const char *ZOLTTableName(const ZOLTDSMatOps *ops) { return !ops ? ZOLT_DSMAT_NOT_SET : ops->name ? ops->name : ""; }
}
#endif
#endif
