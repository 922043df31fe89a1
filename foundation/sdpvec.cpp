/* Dense vector operations, the one implementation behind ZOLTVec and the
 * block vectors (SDPConeVec).  They allocate nothing and print nothing: a
 * vector of positive length without its array returns 2 in every
 * operation, a length mismatch 1, a reduction that is not a number 1. */
#include "sdpvec.h"

#include <cmath>
#include <cstring>

#include "zoltblas.h"

namespace {

/* Checks for the element-wise operations: equal lengths, arrays present. */
int check_pair(ZOLTVec a, ZOLTVec b) {
  // Length is compared before the arrays, so two vectors that differ in length and also lack an
  // array return 1, not 2. A zero or negative length needs no array.
  if (a.dim != b.dim) return 1;
  if (a.dim > 0 && (a.val == nullptr || b.val == nullptr)) return ZOLT_ERR_NO_ARRAY;
  return 0;
}

int check_one(ZOLTVec a) { return (a.dim > 0 && a.val == nullptr) ? 2 : 0; }

// Comparing both inputs with z is enough: if v and w each match z in length, they match each
// other, and z's array is checked on the way.
int check_triple(ZOLTVec v, ZOLTVec w, ZOLTVec z) {
  int info = check_pair(v, z);
  if (info) return info;
  return check_pair(w, z);
}

// The value is stored even when it is NaN, so the caller sees it beside the code 1. Infinity is
// not NaN: a sum that overflows is handed back with code 0, while inf + (-inf) gives NaN and code
// 1.
int reduction_result(double value, double *out) {
  *out = value;
  return std::isnan(value) ? 1 : 0;
}

}  // namespace

extern "C" int ZOLTVecCreateSeq(int n, ZOLTVec *v) {
  // The length is set before the allocation, so after a failed one v has a positive length and no
  // array, which check_one and check_pair then report as 2.
  v->dim = n;
  v->val = nullptr;
  if (n <= 0) return 0;
  v->val = (double *)ZOLTAllocate(n, sizeof(double));
  if (!v->val) {
    ZOLT_TRACE();
    return 1;
  }
  return 0;
}

// Takes over the length only, not the elements; a caller who wants the values follows with
// ZOLTVecCopy. An array that w already held is not released first.
extern "C" int ZOLTVecDuplicate(ZOLTVec v, ZOLTVec *w) {
  ZOLT_CHECK(ZOLTVecCreateSeq(v.dim, w));
  return 0;
}

extern "C" int ZOLTVecDestroy(ZOLTVec *v) {
  ZOLT_FREE(v->val);
  v->dim = 0;
  return 0;
}

extern "C" int ZOLTVecZero(ZOLTVec v) {
  int info = check_one(v);
  if (info) return info;
  if (v.dim > 0) std::memset(v.val, 0, sizeof(double) * (size_t)v.dim);
  return 0;
}

extern "C" int ZOLTVecSet(double alpha, ZOLTVec v) {
  if (alpha == 0.0) return ZOLTVecZero(v);
  int info = check_one(v);
  if (info) return info;
  for (int i = 0; i < v.dim; i++) v.val[i] = alpha;
  return 0;
}

extern "C" int ZOLTVecSetBasis(ZOLTVec v, int i) {
  int info = ZOLTVecZero(v);
  if (info) return info;
  // An index outside 0..dim-1 is no error: v is then left all zero and 0 is returned. With dim 3
  // and i = 1 the result is (0, 1, 0).
  if (i >= 0 && i < v.dim) v.val[i] = 1.0;
  return 0;
}

extern "C" int ZOLTVecCopy(ZOLTVec v, ZOLTVec w) {
  int info = check_pair(v, w);
  if (info) return info;
  // Copying a vector onto itself must stop here, because memcpy does not allow overlapping arrays.
  // ZOLTVecWAXPY depends on this when w and y share one array.
  if (v.val == w.val || v.dim <= 0) return 0;
  std::memcpy(w.val, v.val, sizeof(double) * (size_t)v.dim);
  return 0;
}

extern "C" int ZOLTVecSum(ZOLTVec v, double *sum) {
  *sum = 0.0;
  int info = check_one(v);
  if (info) return info;
  double s = 0.0;
  for (int i = 0; i < v.dim; i++) s += v.val[i];
  return reduction_result(s, sum);
}

extern "C" int ZOLTVecNorm1(ZOLTVec v, double *norm) {
  *norm = 0.0;
  int info = check_one(v);
  if (info) return info;
  ffinteger n = v.dim, one = 1;
  double r = n > 0 ? dasum_(&n, v.val, &one) : 0.0;
  return reduction_result(r, norm);
}

extern "C" int ZOLTVecNorm2(ZOLTVec v, double *norm) {
  *norm = 0.0;
  int info = check_one(v);
  if (info) return info;
  ffinteger n = v.dim, one = 1;
  double r = n > 0 ? dnrm2_(&n, v.val, &one) : 0.0;
  return reduction_result(r, norm);
}

extern "C" int ZOLTVecNorm2Squared(ZOLTVec v, double *value) {
  double r;
  // r is defined even when this call fails, since ZOLTVecNorm2 writes 0.0 to it before its checks,
  // so *value is set on every path.
  int info = ZOLTVecNorm2(v, &r);
  *value = r * r;
  return info;
}

extern "C" int ZOLTVecNormInfinity(ZOLTVec v, double *norm) {
  *norm = 0.0;
  int info = check_one(v);
  if (info) return info;
  double r = 0.0;
  for (int i = 0; i < v.dim; i++) r = std::fmax(r, std::fabs(v.val[i]));
  /* fmax drops NaN; a NaN element must still be reported. */
  for (int i = 0; i < v.dim; i++)
    if (std::isnan(v.val[i])) r = v.val[i];
  return reduction_result(r, norm);
}

extern "C" int ZOLTVecDot(ZOLTVec v, ZOLTVec w, double *dot) {
  *dot = 0.0;
  int info = check_pair(v, w);
  if (info) return info;
  ffinteger n = v.dim, one = 1;
  double r = n > 0 ? ddot_(&n, v.val, &one, w.val, &one) : 0.0;
  return reduction_result(r, dot);
}

extern "C" int ZOLTVecScale(double alpha, ZOLTVec v) {
  int info = check_one(v);
  if (info) return info;
  ffinteger n = v.dim, one = 1;
  if (n > 0) dscal_(&n, &alpha, v.val, &one);
  return 0;
}

/* A zero norm, or one that is not a finite number, returns 1 and leaves v. */
extern "C" int ZOLTVecNormalize(ZOLTVec v) {
  double norm;
  int info = ZOLTVecNorm2(v, &norm);
  if (info) return info;
  // A NaN norm has already returned above, so this catches zero and infinity. Dividing by an
  // infinite norm would scale by 0 and wipe out the finite elements. For v = (3, 4) the norm is 5
  // and the scale 0.2, giving (0.6, 0.8).
  if (norm == 0.0 || !std::isfinite(norm)) return 1;
  return ZOLTVecScale(1.0 / norm, v);
}

extern "C" int ZOLTVecShift(double alpha, ZOLTVec v) {
  int info = check_one(v);
  if (info) return info;
  for (int i = 0; i < v.dim; i++) v.val[i] += alpha;
  return 0;
}

extern "C" int ZOLTVecAXPY(double alpha, ZOLTVec x, ZOLTVec y) {
  int info = check_pair(x, y);
  if (info) return info;
  ffinteger n = x.dim, one = 1;
  // With alpha 0, y stays exactly as it was, even where x holds NaN or infinity.
  if (n > 0 && alpha != 0.0) daxpy_(&n, &alpha, x.val, &one, y.val, &one);
  return 0;
}

extern "C" int ZOLTVecAYPX(double alpha, ZOLTVec x, ZOLTVec y) {
  int info = check_pair(x, y);
  if (info) return info;
  // Here alpha scales the old y, not x: alpha = 2, x = 1, y = 3 gives 7, where ZOLTVecAXPY would
  // give 5. With alpha 0 a NaN in y still survives, as 0 * NaN is NaN.
  for (int i = 0; i < x.dim; i++) y.val[i] = x.val[i] + alpha * y.val[i];
  return 0;
}

extern "C" int ZOLTVecScaleCopy(ZOLTVec x, double alpha, ZOLTVec y) {
  int info = check_pair(x, y);
  if (info) return info;
  for (int i = 0; i < x.dim; i++) y.val[i] = alpha * x.val[i];
  return 0;
}

extern "C" int ZOLTVecWAXPBY(ZOLTVec w, double alpha, ZOLTVec x, double beta, ZOLTVec y) {
  int info = check_pair(x, y);
  if (info) return info;
  info = check_pair(w, x);
  if (info) return info;
  // Each element is read before it is written, so w may share its array with x or y.
  for (int i = 0; i < x.dim; i++) w.val[i] = alpha * x.val[i] + beta * y.val[i];
  return 0;
}

extern "C" int ZOLTVecWAXPY(ZOLTVec w, double alpha, ZOLTVec x, ZOLTVec y) {
  // The copy overwrites w before x is read, so w must not share x's array; sharing y's array is
  // fine and updates y in place.
  ZOLT_CHECK(ZOLTVecCopy(y, w));
  ZOLT_CHECK(ZOLTVecAXPY(alpha, x, w));
  return 0;
}

extern "C" int ZOLTVecPointwiseMin(ZOLTVec v, ZOLTVec w, ZOLTVec z) {
  int info = check_triple(v, w, z);
  if (info) return info;
  // A comparison with NaN is false, so a NaN in v yields w's element, while a NaN in w is passed
  // on to z. ZOLTVecPointwiseMax behaves the same way.
  for (int i = 0; i < v.dim; i++) z.val[i] = v.val[i] < w.val[i] ? v.val[i] : w.val[i];
  return 0;
}

extern "C" int ZOLTVecPointwiseMax(ZOLTVec v, ZOLTVec w, ZOLTVec z) {
  int info = check_triple(v, w, z);
  if (info) return info;
  for (int i = 0; i < v.dim; i++) z.val[i] = v.val[i] > w.val[i] ? v.val[i] : w.val[i];
  return 0;
}

extern "C" int ZOLTVecPointwiseMult(ZOLTVec v, ZOLTVec w, ZOLTVec z) {
  int info = check_triple(v, w, z);
  if (info) return info;
  for (int i = 0; i < v.dim; i++) z.val[i] = v.val[i] * w.val[i];
  return 0;
}

extern "C" int ZOLTVecPointwiseDivide(ZOLTVec v, ZOLTVec w, ZOLTVec z) {
  int info = check_triple(v, w, z);
  if (info) return info;
  // Divisors are not tested: a zero in w puts an infinity or NaN into z and the return is still 0.
  for (int i = 0; i < v.dim; i++) z.val[i] = v.val[i] / w.val[i];
  return 0;
}

extern "C" int ZOLTVecView(ZOLTVec v) {
  // Testing v.val in the loop condition makes a vector without its array print as an empty line
  // and return 0, unlike the operations that go through the checks.
  for (int i = 0; i < v.dim && v.val; i++) ZOLTHostPrintf("%3.3e ", v.val[i]);
  ZOLTHostPrintf("\n");
  return 0;
}
