/* The Schur matrix: lifecycle, the generic wrappers over the storage form's
 * table, and the solve of the whole Newton system, whose r border is kept here
 * (in the info record) and eliminated after the storage form's solve. */
#include "zoltschurmat.h"
#include "zoltdispatch.h"

#include <cmath>

#include "zolterror.h"
#include "zoltschurcheck.h"
#include "zoltthreads.h"

namespace {


/* Border adjustments of one solve before the direction M^{-1} b_y is used. */
constexpr int kMaxBorderAdjustments = 100;

/* The table of a matrix without a storage form: every slot empty. */
ZOLTSchurMatOps *blank_table() { return ZOLTTableOnce<ZOLTSchurMatOps, ZOLTSchurMatOpsReset>(); }

}  // namespace


extern "C" int ZOLTSchurMatOpsReset(ZOLTSchurMatOps *ops) {
  if (!ops) return 0;
  *ops = ZOLTSchurMatOps{};
  ops->id = 0;
  ops->name = "NOT NAMED YET";
  return 0;
}

extern "C" int ZOLTSchurMatOpsInitialize(ZOLTSchurMat *M) {
  M->ops = blank_table();
  M->data = nullptr;
  M->info = nullptr;
  ZOLT_CALLOC(M->info, ZOLTSchurInfo, 1);
  M->info->diagshift = 0.0;
  M->info->rvalue = 0.0;
  M->info->fixedvars = ZOLTFixedVariables{};
  return 0;
}

extern "C" int ZOLTSchurMatSetup(ZOLTSchurMat M, ZOLTVec y) {
  SCHUR_VALID(M);
  if (y.dim < 2) ZOLT_ERROR(1, "Schur matrix needs a vector of length m + 2, given %d\n", y.dim);
  ZOLTSchurInfo *info = M.info;
  /* A second set-up replaces the border vectors instead of leaking them. */
  ZOLT_CHECK(ZOLTVecDestroy(&info->rcolumn));
  ZOLT_CHECK(ZOLTVecDestroy(&info->rsolve));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &info->rcolumn));
  ZOLT_CHECK(ZOLTVecDuplicate(y, &info->rsolve));
  ZOLT_USE_SLOT(M, setup, y.dim - 2);
  ZOLTEventRegister(info->events, "Factor Newton Eq.", &info->factorevent);
  ZOLTEventRegister(info->events, "Solve Newton Eq.", &info->solveevent);
  if (!info->blasheld) info->blasheld = ZOLTBLASSingleThread();
  return 0;
}

extern "C" int ZOLTSchurMatThreads(ZOLTSchurMat M) {
  if (!M.info || M.info->nthreads <= 0) return ZOLTThreadsAvailable();
  return M.info->nthreads;
}


extern "C" int ZOLTSchurMatDestroy(ZOLTSchurMat *M) {
  if (!M) return 0;
  if (M->ops && M->ops->destroy) {
    int info = M->ops->destroy(M->data);
    ZOLT_CHECK_SLOT(*M, info);
  }
  M->ops = blank_table();
  M->data = nullptr;
  if (M->info) {
    ZOLTSchurInfo *info = M->info;
    ZOLT_CHECK(ZOLTVecDestroy(&info->rcolumn));
    ZOLT_CHECK(ZOLTVecDestroy(&info->rsolve));
    ZOLT_FREE(info->fixedvars.index);
    ZOLT_FREE(info->fixedvars.value);
    ZOLT_FREE(info->fixedvars.multiplier);
    if (info->blasheld) ZOLTBLASThreadsRestore();
    ZOLT_FREE(M->info);
  }
  return 0;
}

extern "C" int ZOLTSchurMatSetR(ZOLTSchurMat M, double r) {
  SCHUR_VALID(M);
  M.info->rvalue = r;
  return 0;
}

extern "C" int ZOLTSchurMatZeroEntries(ZOLTSchurMat M) {
  ZOLT_USE_SLOT(M, zeroentries);
  return 0;
}

extern "C" int ZOLTSchurMatAssemble(ZOLTSchurMat M) {
  ZOLT_USE_SLOT(M, assemble);
  return 0;
}

extern "C" int ZOLTSchurMatShiftDiagonal(ZOLTSchurMat M, double dd) {
  SCHUR_VALID(M);
  if (dd == 0.0) return 0;
  M.info->diagshift = dd;
  ZOLT_USE_SLOT(M, shiftdiagonal, dd);
  ZOLTLog(2, "Add %4.4e to the Diagonal of Schur Matrix\n", dd);
  return 0;
}

extern "C" int ZOLTSchurMatFactor(ZOLTSchurMat M, int *success) {
  SCHUR_VALID(M);
  *success = 1;
  if (ZOLT_SLOT_MISSING(M, factor)) ZOLT_REPORT_MISSING(M);
  ZOLTEventBegin(M.info->events, M.info->factorevent);
  int flag = 0;
  int team = ZOLTThreadsBegin(ZOLTSchurMatThreads(M));
  int info = M.ops->factor(M.data, &flag);
  ZOLTThreadsEnd(team);
  ZOLTEventEnd(M.info->events, M.info->factorevent);
  ZOLT_CHECK_SLOT(M, info);
  if (flag) {
    *success = 0;
    ZOLTLog(2, "Indefinite Schur Matrix -- Bad Factorization\n");
  }
  /* M^{-1} a is needed by every border elimination until the next factorisation. */
  if (M.info->rvalue != 0.0) {
    ZOLT_CHECK(ZOLTSchurMatSolveM(M, M.info->rcolumn, M.info->rsolve));
  } else {
    ZOLT_CHECK(ZOLTVecZero(M.info->rsolve));
  }
  return 0;
}

extern "C" int ZOLTSchurMatSolveM(ZOLTSchurMat M, ZOLTVec b, ZOLTVec x) {
  SCHUR_VALID(M);
  SCHUR_LENGTH(M, b);
  SCHUR_LENGTH(M, x);
  if (ZOLT_SLOT_MISSING(M, solve)) ZOLT_REPORT_MISSING(M);
  int m = x.dim - 2;
  ZOLTEventBegin(M.info->events, M.info->solveevent);
  ZOLTVecZero(x);
  int team = ZOLTThreadsBegin(ZOLTSchurMatThreads(M));
  int info = M.ops->solve(M.data, b.val + 1, x.val + 1, m);
  ZOLTThreadsEnd(team);
  ZOLTEventEnd(M.info->events, M.info->solveevent);
  ZOLT_CHECK_SLOT(M, info);
  x.val[m + 1] = 0.0;
  x.val[0] = 0.0;
  return 0;
}

extern "C" int ZOLTSchurMatSolveM2(ZOLTSchurMat M, ZOLTVec b1, ZOLTVec b2, ZOLTVec x1, ZOLTVec x2) {
  SCHUR_VALID(M);
  if (!M.ops || !M.ops->solve2) {
    ZOLT_CHECK(ZOLTSchurMatSolveM(M, b1, x1));
    ZOLT_CHECK(ZOLTSchurMatSolveM(M, b2, x2));
    return 0;
  }
  SCHUR_LENGTH(M, b1);
  SCHUR_LENGTH(M, b2);
  SCHUR_LENGTH(M, x1);
  SCHUR_LENGTH(M, x2);
  int m = x1.dim - 2;
  ZOLTEventBegin(M.info->events, M.info->solveevent);
  ZOLTVecZero(x1);
  ZOLTVecZero(x2);
  int team = ZOLTThreadsBegin(ZOLTSchurMatThreads(M));
  int info = M.ops->solve2(M.data, b1.val + 1, b2.val + 1, x1.val + 1, x2.val + 1, m);
  ZOLTThreadsEnd(team);
  ZOLTEventEnd(M.info->events, M.info->solveevent);
  ZOLT_CHECK_SLOT(M, info);
  x1.val[m + 1] = x2.val[m + 1] = 0.0;
  x1.val[0] = x2.val[0] = 0.0;
  return 0;
}

/* On entry x = M^{-1} b_y.  Eliminates the r border by the Schur complement of
 * the stored block: dr = (b_r - a'M^{-1}b_y) / (c - a'M^{-1}a).  A direction
 * that is not a descent direction raises the r-r corner and tries again; after
 * kMaxBorderAdjustments tries, or when the complement is zero or the step not
 * a number, the border is dropped (dr = 0, x = M^{-1} b_y), the limit the
 * adjustments tend to. */
extern "C" int ZOLTApplySMW(ZOLTSchurMat M, ZOLTVec b, ZOLTVec x) {
  SCHUR_VALID(M);
  SCHUR_LENGTH(M, b);
  SCHUR_LENGTH(M, x);
  ZOLTSchurInfo *info = M.info;
  ZOLTVec a = info->rcolumn, ainv = info->rsolve;
  int m = x.dim - 2;
  for (int attempt = 0;; attempt++) {
    double rnorm;
    ZOLT_CHECK(ZOLTVecNormInfinity(b, &rnorm));
    if (info->rvalue == 0.0 || rnorm == 0.0) {
      x.val[m + 1] = 0.0;
      b.val[m + 1] = 0.0;
      return 0;
    }
    double br = b.val[m + 1], c = a.val[m + 1], p, q;
    ZOLT_CHECK(ZOLTVecDot(a, x, &p));
    ZOLT_CHECK(ZOLTVecDot(a, ainv, &q));
    if (c - q == 0.0) c *= 1.00001;
    double dr = -(p - br) / (c - q);
    if (c - q == 0.0 || !std::isfinite(dr)) {
      ZOLTLog(3, "ZOLT Step Direction: singular r border, dropped. \n");
      x.val[m + 1] = 0.0;
      return 0;
    }
    ZOLT_CHECK(ZOLTVecAXPY(-dr, ainv, x));
    x.val[m + 1] = dr;
    double bx;
    ZOLT_CHECK(ZOLTVecDot(b, x, &bx));
    if (bx > 0.0) return 0;
    ZOLTLog(3, "ZOLT Step Direction Not Descent, Adjusting. \n");
    a.val[m + 1] += 0.1 * c;
    ZOLT_CHECK(ZOLTVecAXPY(dr, ainv, x));
    x.val[m + 1] = 0.0;
    if (attempt + 1 >= kMaxBorderAdjustments) {
      ZOLTLog(3, "ZOLT Step Direction: r border dropped after %d adjustments. \n", attempt + 1);
      return 0;
    }
  }
}

extern "C" int ZOLTSchurMatSolve(ZOLTSchurMat M, ZOLTVec b, ZOLTVec x) {
  ZOLT_CHECK(ZOLTSchurMatSolveM(M, b, x));
  ZOLT_CHECK(ZOLTApplySMW(M, b, x));
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, x));
  return 0;
}

namespace {

/* y := y + [0; x_r a; a'x_y + c x_r], the border's part of the product. */
int add_border_product(ZOLTSchurMat M, ZOLTVec x, ZOLTVec y) {
  ZOLTVec a = M.info->rcolumn;
  int m = x.dim - 2;
  double xr = x.val[m + 1], c = a.val[m + 1], ax;
  ZOLT_CHECK(ZOLTVecAXPY(xr, a, y));
  ZOLT_CHECK(ZOLTVecDot(a, x, &ax));
  y.val[m + 1] += ax - xr * c;
  return 0;
}

/* y := the form's product with x (without its border elements), then the
 * r border; y is zeroed first, since some forms accumulate into it. */
int bordered_product(ZOLTSchurMat M, int (*slot)(void *, double[], double[], int), ZOLTVec x, ZOLTVec y) {
  const int m = x.dim - 2;
  ZOLTVecZero(y);
  /* On the solver's threads, as the factorisation and the solves. */
  int team = ZOLTThreadsBegin(ZOLTSchurMatThreads(M));
  int info = slot(M.data, x.val + 1, y.val + 1, m);
  ZOLTThreadsEnd(team);
  ZOLT_CHECK_SLOT(M, info);
  y.val[0] = 0.0;
  y.val[m + 1] = 0.0;
  if (M.info->rvalue != 0.0) ZOLT_CHECK(add_border_product(M, x, y));
  return 0;
}

}  // namespace

extern "C" int ZOLTSchurMatMultiply(ZOLTSchurMat M, ZOLTVec x, ZOLTVec y) {
  SCHUR_VALID(M);
  SCHUR_LENGTH(M, x);
  SCHUR_LENGTH(M, y);
  if (ZOLT_SLOT_MISSING(M, multiply)) ZOLT_REPORT_MISSING(M);
  ZOLT_CHECK(bordered_product(M, M.ops->multiply, x, y));
  return 0;
}

/* The product from the copy the factorisation keeps; y = 0 without one. */
extern "C" int ZOLTSchurMatMultR(ZOLTSchurMat M, ZOLTVec x, ZOLTVec y) {
  SCHUR_VALID(M);
  SCHUR_LENGTH(M, x);
  SCHUR_LENGTH(M, y);
  ZOLTVecZero(y);
  if (!M.ops || !M.ops->multr) return 0;
  ZOLT_CHECK(bordered_product(M, M.ops->multr, x, y));
  return 0;
}

extern "C" int ZOLTSchurMatInParallel(ZOLTSchurMat M, int *flag) {
  *flag = 0;
  if (M.ops && M.ops->inparallel) {
    int f = 0;
    ZOLT_CHECK_SLOT(M, M.ops->inparallel(M.data, &f));
    *flag = f ? 1 : 0;
  }
  return 0;
}

extern "C" int ZOLTSchurMatReducePVec(ZOLTSchurMat M, ZOLTVec v) {
  SCHUR_VALID(M);
  if (M.ops && M.ops->reducepvec) {
    SCHUR_LENGTH(M, v);
    ZOLT_CHECK_SLOT(M, M.ops->reducepvec(M.data, v.val + 1, v.dim - 2));
  } else {
    int parallel = 0;
    ZOLT_CHECK(ZOLTSchurMatInParallel(M, &parallel));
    if (parallel) ZOLT_REPORT_MISSING(M);
  }
  ZOLT_CHECK(ZOLTZeroFixedVariables(M, v));
  return 0;
}

extern "C" int ZOLTSchurMatView(ZOLTSchurMat M) {
  SCHUR_VALID(M);
  ZOLT_USE_SLOT(M, view);
  ZOLT_CHECK(ZOLTVecView(M.info->rcolumn));
  return 0;
}
