/* Largest step t with S + t DS positive definite, estimated by a short
 * Lanczos iteration on the operator -L^{-1} DS L^{-T} (S = L L^T).  The
 * operator is applied through two triangular solves and one product with DS;
 * no matrix is formed.  1 / (-lambda_min) of L^{-1} DS L^{-T} is the step. */
#include "zoltstep.h"

#include <cmath>

#include "zoltblas.h"

namespace {

constexpr int kDefaultIterations = 20;
/* From this many iterations on, only the two largest tridiagonal eigenvalues
 * are computed (dstevr) instead of all of them (dstev). */
constexpr int kPartialEigenThreshold = 50;
constexpr double kBreakdownNorm = 1e-10;
constexpr double kUnboundedStep = 1e30;

/* The operator y = -L^{-1} DS L^{-T} x of one block; v is scratch of n. */
struct LanczosOperator {
  ZOLTDualMat S;
  ZOLTDSMat DS;
  SDPConeVec v;
};

int MatMult3(const LanczosOperator &op, SDPConeVec x, SDPConeVec y) {
  ZOLT_CHECK(ZOLTDualMatDualMatCholeskySolveBackward(op.S, x, y));
  ZOLT_CHECK(ZOLTDSMatMult(op.DS, y, op.v));
  ZOLT_CHECK(ZOLTDualMatCholeskySolveForward(op.S, op.v, y));
  ZOLT_CHECK(SDPConeVecScale(-1.0, y));
  return 0;
}

/* Work-area sizes for m iterations.  dwork holds d (m), e (m) and, for the
 * partial computation, the eigenvalue output (m) and dstevr's work (20m+1);
 * iwork holds dstevr's int work (10m+1) and isuppz (2m). */
long DoubleWorkSize(int m) { return m < kPartialEigenThreshold ? 4L * m : 23L * m + 1; }
long IntWorkSize(int m) { return m < kPartialEigenThreshold ? 1 : 12L * m + 1; }

/* ||w||_2 as a Lanczos step needs it: an infinite norm is as unusable as
 * NaN (both return 1). */
int finite_norm2(SDPConeVec w, double *norm) {
  int info = SDPConeVecNorm2(w, norm);
  if (!info && std::isinf(*norm)) {
    *norm = NAN;
    info = 1;
  }
  return info;
}

int ComputeStepFAST(const LanczosOperator &op, SDPConeVec *lvec, int m, SDPConeVec w, double *dwork, int *iwork,
                    double *maxstep) {
  double *d = dwork, *e = dwork + m;
  int n = w.dim, k = 0;
  double phi2 = 0.0;

  for (int i = 0; i < m; i++) {
    d[i] = -1.0;
    e[i] = 0.0;
  }
  if (m > 0) {
    ZOLT_CHECK(SDPConeVecSet(1.0, lvec[0]));
    ZOLT_CHECK(SDPConeVecNormalize(lvec[0]));
  }
  for (int i = 0; i < m; i++) {
    double phi, a, t;
    ZOLT_CHECK(MatMult3(op, lvec[0], w));
    ZOLT_CHECK(finite_norm2(w, &phi));
    if (i > 0) ZOLT_CHECK(SDPConeVecAXPY(-e[i - 1], lvec[1], w));
    ZOLT_CHECK(SDPConeVecDot(w, lvec[0], &a));
    d[i] = a;
    ZOLT_CHECK(SDPConeVecAXPY(-a, lvec[0], w));
    ZOLT_CHECK(finite_norm2(w, &phi2));
    if (phi >= phi2) {
      /* One pass of reorthogonalisation against the last two vectors. */
      if (i > 0) {
        ZOLT_CHECK(SDPConeVecDot(w, lvec[1], &t));
        ZOLT_CHECK(SDPConeVecAXPY(-t, lvec[1], w));
        e[i - 1] += t;
      }
      ZOLT_CHECK(SDPConeVecDot(w, lvec[0], &t));
      ZOLT_CHECK(SDPConeVecAXPY(-t, lvec[0], w));
      d[i] += t;
      ZOLT_CHECK(finite_norm2(w, &phi2));
    }
    if (i < m - 1) e[i] = phi2;
    k = i + 1;
    if (std::fabs(phi2) <= kBreakdownNorm) break;
    ZOLT_CHECK(SDPConeVecCopy(lvec[0], lvec[1]));
    ZOLT_CHECK(SDPConeVecCopy(w, lvec[0]));
    ZOLT_CHECK(SDPConeVecNormalize(lvec[0]));
  }

  /* The unused tail of the tridiagonal matrix keeps -1 on its diagonal: it
   * stands for eigenvalue 1 of L^{-1} DS L^{-T}, which never decides the
   * largest eigenvalue of the operator unless the step is unbounded anyway. */
  if (m > 0) {
    bool partial = m >= kPartialEigenThreshold;
    int info = ZOLTTridiagonalEigenvalues(m, d, e, partial ? dwork + 2 * m : nullptr,
                                          partial ? dwork + 3 * m : nullptr, iwork,
                                          partial ? iwork + 10 * m + 1 : nullptr);
    if (info) {
      ZOLT_TRACE();
      return info;
    }
  }

  double lambda1, lambda2 = 0.0, delta;
  if (m == 0) {
    lambda1 = 0.0;
    delta = 1e-20;
  } else if (m == 1) {
    lambda1 = -d[0];
    delta = 1e-20;
  } else {
    lambda1 = -d[m - 1];
    lambda2 = -d[m - 2];
    double gap = lambda2 - lambda1 - 1e-8;
    if (!(gap > 0)) gap = 1e-20;
    delta = std::sqrt(1e-8) / gap;
    if (!(delta < 1e-8)) delta = 1e-8;
  }
  *maxstep = (delta - lambda1 > 0) ? 1.0 / (delta - lambda1) : kUnboundedStep;
  ZOLTLogMessage(0, 19,
                 "Step Length: Fast Lanczos Iterates: %2d, Max: %d, Block Size: %d, VNorm: %3.1e, Lambda1: %4.4e, "
                 "Lambda2: %4.4e, Delta: %4.2e, Maxstep: %4.2e\n",
                 k, m, n, phi2, lambda1, lambda2, delta, *maxstep);
  return 0;
}

}  // namespace

extern "C" int ZOLTTridiagonalEigenvalues(int m, double d[], double e[], double w[], double work[], int iwork[],
                                          int isuppz[]) {
  ffinteger n = m, info = 0, ldz = 1;
  double z = 0.0;
  if (m <= 0) return 0;
  if (m < kPartialEigenThreshold) {
    /* With job 'N' dstev references no work array. */
    dstev_("N", &n, d, e, &z, &ldz, &z, &info);
    return info;
  }
  ffinteger il = m - 1, iu = m, found = 0, lwork = 20 * m + 1, liwork = 10 * m + 1;
  double vl = 0.0, vu = 0.0, abstol = 0.0;
  dstevr_("N", "I", &n, d, e, &vl, &vu, &il, &iu, &abstol, &found, w, &z, &ldz, isuppz, work, &lwork, iwork,
          &liwork, &info);
  if (info) return info;
  d[m - 2] = w[0];
  d[m - 1] = w[1];
  return 0;
}

extern "C" int ZOLTLanczosInitialize(ZOLTLanczosStepLength *lz) {
  lz->iterations = 0;
  lz->requested = kDefaultIterations;
  lz->lvec = nullptr;
  lz->dwork = nullptr;
  lz->iwork = nullptr;
  lz->n = 0;
  lz->kind = 0;
  return 0;
}

extern "C" int ZOLTLanczosSetMaxIterations(ZOLTLanczosStepLength *lz, int k) {
  if (k > 0) lz->requested = k;
  return 0;
}

extern "C" int ZOLTFastLanczosSetup(ZOLTLanczosStepLength *lz, SDPConeVec tmpl) {
  int n = tmpl.dim > 0 ? tmpl.dim : 0;
  int requested = lz->requested;
  /* A second set-up replaces the work areas of the first. */
  if (lz->kind) ZOLT_CHECK(ZOLTLanczosDestroy(lz));
  lz->requested = requested;
  int m = requested < n ? requested : n;
  lz->iterations = m;
  lz->n = n;
  lz->kind = 1;
  ZOLT_CALLOC(lz->dwork, double, DoubleWorkSize(m));
  ZOLT_CALLOC(lz->iwork, int, IntWorkSize(m));
  ZOLT_CALLOC(lz->lvec, SDPConeVec, 2);
  ZOLT_CHECK(SDPConeVecDuplicate(tmpl, &lz->lvec[0]));
  ZOLT_CHECK(SDPConeVecDuplicate(tmpl, &lz->lvec[1]));
  return 0;
}

extern "C" int ZOLTLanczosStepSize(ZOLTLanczosStepLength *lz, SDPConeVec w, SDPConeVec v, ZOLTDualMat S,
                                   ZOLTDSMat DS, double *maxstep) {
  if (lz->kind != 1) ZOLT_ERROR(1, "Lanczos Step Length Has not been SetUp. Type: %d\n", lz->kind);
  if (w.dim != lz->n || v.dim != lz->n)
    ZOLT_ERROR(1, "Lanczos work vectors of length %d and %d, expecting %d\n", w.dim, v.dim, lz->n);
  LanczosOperator op{S, DS, v};
  ZOLT_CHECK(ComputeStepFAST(op, lz->lvec, lz->iterations, w, lz->dwork, lz->iwork, maxstep));
  return 0;
}

extern "C" int ZOLTLanczosDestroy(ZOLTLanczosStepLength *lz) {
  if (lz->lvec) {
    ZOLT_CHECK(SDPConeVecDestroy(&lz->lvec[0]));
    ZOLT_CHECK(SDPConeVecDestroy(&lz->lvec[1]));
  }
  ZOLT_FREE(lz->iwork);
  ZOLT_FREE(lz->lvec);
  ZOLT_FREE(lz->dwork);
  ZOLT_CHECK(ZOLTLanczosInitialize(lz));
  return 0;
}
