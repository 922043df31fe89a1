/* Preconditioned conjugate gradients on the Newton system.  The solve mode of
 * the solver picks the operator: the stored Schur matrix with a diagonal
 * preconditioner (mode 2), or the factored matrix as the preconditioner of a
 * short refinement from the direct solution (modes 3 and 4); mode 1 applies
 * the Newton matrix through the cones without forming it. */
#include <cmath>

#include "zolt_solver.h"
#include "zolterror.h"
#include "zoltimpl.h"
#include "zoltschurmat.h"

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

enum CGMatType { kCGMatrixFree = 1, kCGStored = 2, kCGFactored = 3 };

struct ZOLTCGMat {
  int type;
  ZOLTSchurMat M;
  ZOLTVec diag;
  ZOLT zolt;  /* the cones apply the matrix of type 1 */
};

int ZOLTCGMatMult(ZOLTCGMat A, ZOLTVec x, ZOLTVec y) {
  ZOLT_CHECK(ZOLTVecZero(y));
  switch (A.type) {
    case kCGMatrixFree: ZOLT_CHECK(ZOLTHessianMultiplyAdd(A.zolt, x, y)); break;
    case kCGStored: ZOLT_CHECK(ZOLTSchurMatMultiply(A.M, x, y)); break;
    case kCGFactored: ZOLT_CHECK(ZOLTSchurMatMultR(A.M, x, y)); break;
    default: ZOLT_ERROR(1, "Unknown conjugate gradient matrix type %d\n", A.type);
  }
  return 0;
}

/* Type 3 may set x[m+1] to 0 (the border elimination clears it in b). */
int ZOLTCGMatPre(ZOLTCGMat A, ZOLTVec x, ZOLTVec y) {
  ZOLT_CHECK(ZOLTVecZero(y));
  switch (A.type) {
    case kCGMatrixFree: ZOLT_CHECK(ZOLTVecCopy(x, y)); break;
    case kCGStored:
      if (A.diag.dim != x.dim || x.dim != y.dim) ZOLT_ERROR(1, "Preconditioner of length %d given %d\n", A.diag.dim, x.dim);
      for (int i = 0; i < x.dim; i++) y.val[i] = x.val[i] * A.diag.val[i] * A.diag.val[i];
      break;
    case kCGFactored: ZOLT_CHECK(ZOLTSchurMatSolve(A.M, x, y)); break;
    default: ZOLT_ERROR(1, "Unknown conjugate gradient matrix type %d\n", A.type);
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

/* The operator, tolerance and iteration limit of the solver's mode, after
 * the vectors are checked and x is cleared; direct: x starts from the
 * direct solution with the factor (modes 3 and 4). */
int prepare_mode(ZOLT zolt, ZOLTSchurMat M, ZOLTVec b, ZOLTVec x, double cgtol, ZOLTCGMat *A, double *tol,
                 int *limit, bool *direct) {
  ZOLTCGSolver *cg = zolt->cg;
  if (!cg || !cg->ready) ZOLT_ERROR(1, "Conjugate gradient solver has not been set up\n");
  if (x.dim != cg->length || b.dim != cg->length)
    ZOLT_ERROR(1, "Conjugate gradient solver of length %d given vectors of length %d and %d\n", cg->length, b.dim, x.dim);
  ZOLT_CHECK(ZOLTVecZero(x));
  int n = x.dim;
  A->M = M;
  A->diag = cg->diag;
  A->zolt = zolt;
  *tol = cgtol;
  *limit = 0;
  *direct = false;
  switch (zolt->solvemode) {
    case 1:
      A->type = kCGMatrixFree;
      *tol = cgtol * 1000;
      *limit = 5;
      break;
    case 2:
      A->type = kCGStored;
      *tol = cgtol * 100;
      *limit = (int)std::floor(std::sqrt((double)n)) + 10;
      if (*limit > 20) *limit = 20;
      ZOLT_CHECK(ZOLTVecSet(1.0, cg->diag));
      break;
    case 3: {
      A->type = kCGFactored;
      double ymax = 0.0, rgap = zolt->rgap;
      ZOLT_CHECK(ZOLTGetMaxYElement(zolt, &ymax));
      *limit = ((ymax > 1e5 && rgap < 0.1) || rgap < 1e-5) ? 3 : 0;
      *direct = true;
      break;
    }
    case 4:
      A->type = kCGFactored;
      *limit = 3;
      *direct = true;
      break;
    default: ZOLT_ERROR(1, "Unknown Newton solve mode %d\n", zolt->solvemode);
  }
  if (*limit > n) *limit = n;
  return 0;
}

/* The conjugate-gradient iterations from x and the success flag. */
int refine(ZOLT zolt, ZOLTCGMat A, ZOLTVec b, ZOLTVec x, double tol, int limit, int *success) {
  ZOLTCGSolver *cg = zolt->cg;
  *success = 1;
  int iter = 0;
  ZOLT_CHECK(ZOLTConjugateGradient(A, x, b, cg->r, cg->p, cg->bp, cg->z, tol, limit, &iter));
  if (iter >= limit) *success = 0;
  double bx;
  ZOLT_CHECK(ZOLTVecDot(b, x, &bx));
  if (bx < 0.0) *success = 0;
  return 0;
}

int solve_in_mode(ZOLT zolt, ZOLTSchurMat M, ZOLTVec b, ZOLTVec x, double cgtol, int *success) {
  ZOLTCGMat A;
  double tol = 0.0;
  int limit = 0;
  bool direct = false;
  ZOLT_CHECK(prepare_mode(zolt, M, b, x, cgtol, &A, &tol, &limit, &direct));
  if (direct) ZOLT_CHECK(ZOLTSchurMatSolve(M, b, x));
  ZOLT_CHECK(refine(zolt, A, b, x, tol, limit, success));
  return 0;
}

/* Two systems as two calls of solve_in_mode, except that in the direct modes
 * both direct solutions come from one pass over the factor.  The border
 * elimination and the refinement still run for b1 first, then for b2, since
 * the elimination may raise the border's corner for what follows. */
int solve2_in_mode(ZOLT zolt, ZOLTSchurMat M, ZOLTVec b1, ZOLTVec b2, ZOLTVec x1, ZOLTVec x2, double cgtol,
                   int *success1, int *success2) {
  ZOLTCGMat A1, A2;
  double tol1 = 0.0, tol2 = 0.0;
  int limit1 = 0, limit2 = 0;
  bool direct1 = false, direct2 = false;
  ZOLT_CHECK(prepare_mode(zolt, M, b1, x1, cgtol, &A1, &tol1, &limit1, &direct1));
  if (!direct1) {
    ZOLT_CHECK(refine(zolt, A1, b1, x1, tol1, limit1, success1));
    ZOLT_CHECK(solve_in_mode(zolt, M, b2, x2, cgtol, success2));
    return 0;
  }
  ZOLT_CHECK(prepare_mode(zolt, M, b2, x2, cgtol, &A2, &tol2, &limit2, &direct2));
  ZOLT_CHECK(ZOLTSchurMatSolveM2(M, b1, b2, x1, x2));
  ZOLT_CHECK(ZOLTApplySMW(M, b1, x1));
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, x1));
  ZOLT_CHECK(refine(zolt, A1, b1, x1, tol1, limit1, success1));
  ZOLT_CHECK(ZOLTApplySMW(M, b2, x2));
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, x2));
  ZOLT_CHECK(refine(zolt, A2, b2, x2, tol2, limit2, success2));
  return 0;
}

}  // namespace

extern "C" int ZOLTCGInitialize(ZOLT zolt) {
  ZOLT_VALID(zolt);
  ZOLTCGSolver *cg = nullptr;
  ZOLT_CALLOC(cg, ZOLTCGSolver, 1);
  cg->ready = 0;
  zolt->cg = cg;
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
extern "C" int ZOLTCGDestroy(ZOLT zolt) {
  if (!zolt || !zolt->cg) return 0;
  ZOLTCGSolver *cg = zolt->cg;
  ZOLT_CHECK(ZOLTVecDestroy(&cg->r));
  ZOLT_CHECK(ZOLTVecDestroy(&cg->p));
  ZOLT_CHECK(ZOLTVecDestroy(&cg->bp));
  ZOLT_CHECK(ZOLTVecDestroy(&cg->diag));
  ZOLT_CHECK(ZOLTVecDestroy(&cg->z));
  ZOLT_FREE(zolt->cg);
  return 0;
}

extern "C" int ZOLTCGSolve(ZOLT zolt, ZOLTSchurMat M, ZOLTVec b, ZOLTVec x, double cgtol, int *success) {
  ZOLT_VALID(zolt);
  ZOLTEventBegin(&zolt->events, zolt->cgevent);
  int info = solve_in_mode(zolt, M, b, x, cgtol, success);
  ZOLTEventEnd(&zolt->events, zolt->cgevent);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}

extern "C" int ZOLTCGSolve2(ZOLT zolt, ZOLTSchurMat M, ZOLTVec b1, ZOLTVec b2, ZOLTVec x1, ZOLTVec x2, double cgtol,
                            int *success1, int *success2) {
  ZOLT_VALID(zolt);
  ZOLTEventBegin(&zolt->events, zolt->cgevent);
  int info = solve2_in_mode(zolt, M, b1, b2, x1, x2, cgtol, success1, success2);
  ZOLTEventEnd(&zolt->events, zolt->cgevent);
  if (info) {
    ZOLT_TRACE();
    return info;
  }
  return 0;
}
