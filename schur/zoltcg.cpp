/* Preconditioned conjugate gradients on the Newton system.  The caller picks
 * the operator and the limits (zoltcg.h): the stored Schur matrix with a
 * diagonal preconditioner, the factored matrix as the preconditioner of a
 * short refinement from the direct solution, or a product the caller applies
 * without forming the matrix. */
#include "zoltcg.h"

#include <cmath>

#include "zolterror.h"

struct ZOLTCGSolver_C {
  int ready;
  int length;
  ZOLTVec diag;  /* diagonal preconditioner of the stored-matrix mode */
  ZOLTVec r;     /* residual */
  ZOLTVec p;     /* search direction */
  ZOLTVec bp;    /* operator times p */
  ZOLTVec z;     /* preconditioned residual */
};

namespace {

struct ZOLTCGMat {
  ZOLTCGOperator type;
  ZOLTSchurMat M;
  ZOLTVec diag;
  int (*multiply)(void *, ZOLTVec, ZOLTVec); /* the caller's product (matrix-free) */
  void *ctx;
};

int ZOLTCGMatMult(ZOLTCGMat A, ZOLTVec x, ZOLTVec y) {
  ZOLT_CHECK(ZOLTVecZero(y));
  switch (A.type) {
    case ZOLT_CG_MATRIX_FREE: ZOLT_CHECK(A.multiply(A.ctx, x, y)); break;
    case ZOLT_CG_STORED: ZOLT_CHECK(ZOLTSchurMatMultiply(A.M, x, y)); break;
    case ZOLT_CG_FACTORED: ZOLT_CHECK(ZOLTSchurMatMultR(A.M, x, y)); break;
    default: ZOLT_ERROR(1, "Unknown conjugate gradient matrix type %d\n", (int)A.type);
  }
  return 0;
}

/* The factored operator may set x[m+1] to 0 (the border elimination clears it in b). */
int ZOLTCGMatPre(ZOLTCGMat A, ZOLTVec x, ZOLTVec y) {
  ZOLT_CHECK(ZOLTVecZero(y));
  switch (A.type) {
    case ZOLT_CG_MATRIX_FREE: ZOLT_CHECK(ZOLTVecCopy(x, y)); break;
    case ZOLT_CG_STORED:
      if (A.diag.dim != x.dim || x.dim != y.dim) ZOLT_ERROR(1, "Preconditioner of length %d given %d\n", A.diag.dim, x.dim);
      for (int i = 0; i < x.dim; i++) y.val[i] = x.val[i] * A.diag.val[i] * A.diag.val[i];
      break;
    case ZOLT_CG_FACTORED: ZOLT_CHECK(ZOLTSchurMatSolve(A.M, x, y)); break;
    default: ZOLT_ERROR(1, "Unknown conjugate gradient matrix type %d\n", (int)A.type);
  }
  return 0;
}

int ZOLTConjugateGradient(ZOLTCGMat A, ZOLTVec x, ZOLTVec b, ZOLTVec r, ZOLTVec p, ZOLTVec bp, ZOLTVec z,
                          double cgtol, int maxits, int *iter) {
  if (maxits <= 0) {
    *iter = 0;
    return 0;
  }
  int n = x.dim;
  double rerr, rz, rz0, r0, beta = 0.0, alpha = 0.0;
  ZOLT_CHECK(ZOLTVecNorm2(x, &rerr));
  ZOLT_CHECK(ZOLTVecZero(r));
  if (rerr > 0.0) ZOLT_CHECK(ZOLTCGMatMult(A, x, r));
  ZOLT_CHECK(ZOLTVecAYPX(-1.0, b, r));
  ZOLT_CHECK(ZOLTVecNorm2(r, &rerr));
  double sqrtn = std::sqrt((double)n);
  if (rerr * sqrtn < 1e-11) {
    *iter = 1;
    return 0;
  }
  if (rerr > 0.0) {
    /* The r element does not count in the initial residual. */
    double last = r.val[n - 1];
    r.val[n - 1] = 0.0;
    ZOLT_CHECK(ZOLTVecNorm2(r, &rerr));
    r.val[n - 1] = last;
    ZOLT_CHECK(ZOLTCGMatPre(A, r, z));
  }
  ZOLT_CHECK(ZOLTVecCopy(z, p));
  ZOLT_CHECK(ZOLTVecDot(r, z, &rz));
  r0 = rerr;
  rz0 = rz;
  int i = 0;
  for (i = 0; i < maxits; i++) {
    double pAp;
    ZOLT_CHECK(ZOLTCGMatMult(A, p, bp));
    ZOLT_CHECK(ZOLTVecDot(bp, p, &pAp));
    if (pAp == 0.0) break;
    alpha = rz / pAp;
    ZOLT_CHECK(ZOLTVecAXPY(alpha, p, x));
    ZOLT_CHECK(ZOLTVecAXPY(-alpha, bp, r));
    ZOLT_CHECK(ZOLTVecNorm2(r, &rerr));
    ZOLTLog(15, "CG: iter: %d, rerr: %4.4e, alpha: %4.4e, beta=%4.4e, rz: %4.4e \n", i, rerr, alpha, beta, rz);
    if (i > 1) {
      if (rerr * sqrtn < cgtol) break;
      if (rz * n < cgtol * cgtol) break;
      if (rerr / r0 < cgtol) break;
    }
    if (rerr <= 0.0) break;
    ZOLT_CHECK(ZOLTCGMatPre(A, r, z));
    double rzold = rz;
    ZOLT_CHECK(ZOLTVecDot(r, z, &rz));
    /* A zero r'z (singular preconditioner) has no next direction. */
    if (rzold == 0.0) break;
    beta = rz / rzold;
    ZOLT_CHECK(ZOLTVecAYPX(beta, z, p));
  }
  ZOLTLog(2,
          "Conjugate Gradient, Initial ||r||: %4.2e, Final ||r||: %4.2e, Initial ||rz||: %4.4e, ||rz||: %4.4e, "
          "Iterates: %d\n",
          r0, rerr, rz0, rz, i + 1);
  *iter = i + 1;
  return 0;
}

/* The operator of the settings, after the vectors are checked and x is
 * cleared; limit: the settings' limit, at most the vector length. */
int prepare(ZOLTCGSolver *cg, ZOLTSchurMat M, const ZOLTCGSettings *set, ZOLTVec b, ZOLTVec x, ZOLTCGMat *A,
            int *limit) {
  if (!cg || !cg->ready) ZOLT_ERROR(1, "Conjugate gradient solver has not been set up\n");
  if (!set) ZOLT_ERROR(1, "Conjugate gradient solve without settings\n");
  if (x.dim != cg->length || b.dim != cg->length)
    ZOLT_ERROR(1, "Conjugate gradient solver of length %d given vectors of length %d and %d\n", cg->length, b.dim, x.dim);
  ZOLT_CHECK(ZOLTVecZero(x));
  A->type = set->op;
  A->M = M;
  A->diag = cg->diag;
  A->multiply = set->multiply;
  A->ctx = set->ctx;
  switch (set->op) {
    case ZOLT_CG_MATRIX_FREE:
      if (!set->multiply) ZOLT_ERROR(1, "Matrix-free conjugate gradients without a product\n");
      break;
    case ZOLT_CG_STORED: ZOLT_CHECK(ZOLTVecSet(1.0, cg->diag)); break;
    case ZOLT_CG_FACTORED: break;
    default: ZOLT_ERROR(1, "Unknown conjugate gradient matrix type %d\n", (int)set->op);
  }
  *limit = set->maxits < x.dim ? set->maxits : x.dim;
  return 0;
}

/* The conjugate-gradient iterations from x and the success flag. */
int refine(ZOLTCGSolver *cg, ZOLTCGMat A, ZOLTVec b, ZOLTVec x, double tol, int limit, int *success) {
  *success = 1;
  int iter = 0;
  ZOLT_CHECK(ZOLTConjugateGradient(A, x, b, cg->r, cg->p, cg->bp, cg->z, tol, limit, &iter));
  if (iter >= limit) *success = 0;
  double bx;
  ZOLT_CHECK(ZOLTVecDot(b, x, &bx));
  if (bx < 0.0) *success = 0;
  return 0;
}

int solve_one(ZOLTCGSolver *cg, ZOLTSchurMat M, const ZOLTCGSettings *set, ZOLTVec b, ZOLTVec x, int *success) {
  ZOLTCGMat A;
  int limit = 0;
  ZOLT_CHECK(prepare(cg, M, set, b, x, &A, &limit));
  if (set->op == ZOLT_CG_FACTORED) ZOLT_CHECK(ZOLTSchurMatSolve(M, b, x));
  ZOLT_CHECK(refine(cg, A, b, x, set->tol, limit, success));
  return 0;
}

/* Two systems as two calls of solve_one, except that with the factor both
 * direct solutions come from one pass over it.  The border elimination and
 * the refinement still run for b1 first, then for b2, since the elimination
 * may raise the border's corner for what follows. */
int solve_two(ZOLTCGSolver *cg, ZOLTSchurMat M, const ZOLTCGSettings *set, ZOLTVec b1, ZOLTVec b2, ZOLTVec x1,
              ZOLTVec x2, int *success1, int *success2) {
  ZOLTCGMat A1, A2;
  int limit1 = 0, limit2 = 0;
  ZOLT_CHECK(prepare(cg, M, set, b1, x1, &A1, &limit1));
  if (set->op != ZOLT_CG_FACTORED) {
    ZOLT_CHECK(refine(cg, A1, b1, x1, set->tol, limit1, success1));
    ZOLT_CHECK(solve_one(cg, M, set, b2, x2, success2));
    return 0;
  }
  ZOLT_CHECK(prepare(cg, M, set, b2, x2, &A2, &limit2));
  ZOLT_CHECK(ZOLTSchurMatSolveM2(M, b1, b2, x1, x2));
  ZOLT_CHECK(ZOLTApplySMW(M, b1, x1));
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, x1));
  ZOLT_CHECK(refine(cg, A1, b1, x1, set->tol, limit1, success1));
  ZOLT_CHECK(ZOLTApplySMW(M, b2, x2));
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, x2));
  ZOLT_CHECK(refine(cg, A2, b2, x2, set->tol, limit2, success2));
  return 0;
}

}  // namespace

extern "C" int ZOLTCGCreate(ZOLTCGSolver **newcg) {
  *newcg = nullptr;
  ZOLTCGSolver *cg = nullptr;
  ZOLT_CALLOC(cg, ZOLTCGSolver, 1);
  cg->ready = 0;
  *newcg = cg;
  return 0;
}

extern "C" int ZOLTCGSetup(ZOLTCGSolver *cg, ZOLTVec y) {
  if (!cg) ZOLT_ERROR(1, "Conjugate gradient solver has not been created\n");
  cg->length = y.dim;
  if (cg->ready) return 0;
  ZOLT_CHECK(ZOLTVecDuplicate(y, &cg->r));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &cg->p));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &cg->bp));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &cg->diag));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &cg->z));
  cg->ready = 1;
  return 0;
}

/* Vectors a failed set-up already made are released too. */
extern "C" int ZOLTCGDestroy(ZOLTCGSolver **pcg) {
  if (!pcg || !*pcg) return 0;
  ZOLTCGSolver *cg = *pcg;
  ZOLT_CHECK(ZOLTVecDestroy(&cg->r));
  ZOLT_CHECK(ZOLTVecDestroy(&cg->p));
  ZOLT_CHECK(ZOLTVecDestroy(&cg->bp));
  ZOLT_CHECK(ZOLTVecDestroy(&cg->diag));
  ZOLT_CHECK(ZOLTVecDestroy(&cg->z));
  ZOLT_FREE(*pcg);
  return 0;
}

extern "C" int ZOLTCGSolve(ZOLTCGSolver *cg, ZOLTSchurMat M, const ZOLTCGSettings *set, ZOLTVec b, ZOLTVec x,
                           int *success) {
  ZOLT_CHECK(solve_one(cg, M, set, b, x, success));
  return 0;
}

extern "C" int ZOLTCGSolve2(ZOLTCGSolver *cg, ZOLTSchurMat M, const ZOLTCGSettings *set, ZOLTVec b1, ZOLTVec b2,
                            ZOLTVec x1, ZOLTVec x2, int *success1, int *success2) {
  ZOLT_CHECK(solve_two(cg, M, set, b1, b2, x1, x2, success1, success2));
  return 0;
}
