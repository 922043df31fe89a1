/* Conjugate gradients on the Newton system (vectors of length m + 2, the
 * solver's layout).  The caller decides everything about a solve: which
 * operator, the tolerance and the iteration limit. */
#ifndef ZOLTCG_H
#define ZOLTCG_H

#include "sdpvec.h"
#include "zoltschurmat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The operator the iterations apply, and their preconditioner. */
typedef enum {
  ZOLT_CG_MATRIX_FREE = 1, /* the caller's product, no preconditioner, from x = 0 */
  ZOLT_CG_STORED = 2,      /* the assembled Schur matrix, diagonal preconditioner, from x = 0 */
  ZOLT_CG_FACTORED = 3     /* the factored matrix: x starts from the direct solution, which the
                              iterations refine with the factor as preconditioner */
} ZOLTCGOperator;

typedef struct {
  ZOLTCGOperator op;
  double tol;  /* stop when ||r|| sqrt(n), r'z n / tol or ||r|| / ||r_0|| falls below tol */
  int maxits;  /* at most this many iterations (and at most the vector length) */
  /* ZOLT_CG_MATRIX_FREE: y += M x. */
  int (*multiply)(void *ctx, ZOLTVec x, ZOLTVec y);
  void *ctx;
} ZOLTCGSettings;

/* The work space of the iterations, private to zoltcg.cpp. */
typedef struct ZOLTCGSolver_C ZOLTCGSolver;

int ZOLTCGCreate(ZOLTCGSolver **cg);
/* Work vectors of y's length; a second set-up makes nothing new. */
int ZOLTCGSetup(ZOLTCGSolver *cg, ZOLTVec y);
/* Releases the work space and nulls the handle; a null handle is ignored. */
int ZOLTCGDestroy(ZOLTCGSolver **cg);
/* x := M^{-1} b.  success := 0 when the iterations ran out of their limit or
 * b'x < 0 (not a descent direction), else 1. */
int ZOLTCGSolve(ZOLTCGSolver *cg, ZOLTSchurMat M, const ZOLTCGSettings *set, ZOLTVec b, ZOLTVec x, int *success);
/* Both Newton right-hand sides as two calls of ZOLTCGSolve; with the factor
 * both direct solutions come from one pass over it. */
int ZOLTCGSolve2(ZOLTCGSolver *cg, ZOLTSchurMat M, const ZOLTCGSettings *set, ZOLTVec b1, ZOLTVec b2, ZOLTVec x1,
                 ZOLTVec x2, int *success1, int *success2);

#ifdef __cplusplus
}
#endif
#endif
