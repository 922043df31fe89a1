/* Block-order vectors and index lists.  The operations allocate nothing and
 * print nothing: a length mismatch returns 1, a missing array 2, a reduction
 * that is not a number 1. */
#include "sdpconevec.h"

#include <cmath>
#include <cstring>

#include "zoltblas.h"

namespace {

int check_pair(SDPConeVec a, SDPConeVec b) {
  if (a.dim != b.dim) return 1;
  if (a.dim > 0 && (a.val == nullptr || b.val == nullptr)) return ZOLT_ERR_NO_ARRAY;
  return 0;
}

int check_one(SDPConeVec a) { return (a.dim > 0 && a.val == nullptr) ? 2 : 0; }

int reduction_result(double value, double *out) {
  *out = value;
  return std::isnan(value) ? 1 : 0;
}

}  // namespace

extern "C" int SDPConeVecCreate(int n, SDPConeVec *v) {
  v->dim = n;
  v->val = nullptr;
  if (n <= 0) return 0;
  ZOLT_CALLOC(v->val, double, n);
  return 0;
}

extern "C" int SDPConeVecDuplicate(SDPConeVec v, SDPConeVec *w) {
  ZOLT_CHECK(SDPConeVecCreate(v.dim, w));
  return 0;
}

extern "C" int SDPConeVecDestroy(SDPConeVec *v) {
  ZOLT_FREE(v->val);
  v->dim = 0;
  return 0;
}

extern "C" int SDPConeVecZero(SDPConeVec v) {
  int info = check_one(v);
  if (info) return info;
  if (v.dim > 0) std::memset(v.val, 0, sizeof(double) * (size_t)v.dim);
  return 0;
}

extern "C" int SDPConeVecSet(double alpha, SDPConeVec v) {
  int info = check_one(v);
  if (info) return info;
  for (int i = 0; i < v.dim; i++) v.val[i] = alpha;
  return 0;
}

extern "C" int SDPConeVecCopy(SDPConeVec v, SDPConeVec w) {
  int info = check_pair(v, w);
  if (info) return info;
  if (v.dim <= 0 || v.val == w.val) return 0;
  std::memcpy(w.val, v.val, sizeof(double) * (size_t)v.dim);
  return 0;
}

extern "C" int SDPConeVecScale(double alpha, SDPConeVec v) {
  int info = check_one(v);
  if (info) return info;
  ffinteger n = v.dim, one = 1;
  if (n > 0) dscal_(&n, &alpha, v.val, &one);
  return 0;
}

extern "C" int SDPConeVecAXPY(double alpha, SDPConeVec x, SDPConeVec y) {
  int info = check_pair(x, y);
  if (info) return info;
  ffinteger n = x.dim, one = 1;
  if (n > 0 && alpha != 0.0) daxpy_(&n, &alpha, x.val, &one, y.val, &one);
  return 0;
}

extern "C" int SDPConeVecDot(SDPConeVec v, SDPConeVec w, double *dot) {
  *dot = 0.0;
  int info = check_pair(v, w);
  if (info) return info;
  ffinteger n = v.dim, one = 1;
  double r = n > 0 ? ddot_(&n, v.val, &one, w.val, &one) : 0.0;
  return reduction_result(r, dot);
}

extern "C" int SDPConeVecNorm2(SDPConeVec v, double *norm) {
  *norm = 0.0;
  int info = check_one(v);
  if (info) return info;
  ffinteger n = v.dim, one = 1;
  double r = n > 0 ? dnrm2_(&n, v.val, &one) : 0.0;
  /* dnrm2 of a vector holding Inf or NaN is not a usable norm either. */
  if (std::isinf(r)) r = NAN;
  return reduction_result(r, norm);
}

extern "C" int SDPConeVecNormalize(SDPConeVec v) {
  double norm;
  int info = SDPConeVecNorm2(v, &norm);
  if (info) return info;
  if (norm == 0.0) return 1;
  return SDPConeVecScale(1.0 / norm, v);
}

extern "C" int SDPConeVecView(SDPConeVec v) {
  for (int i = 0; i < v.dim && v.val; i++) ZOLTHostPrintf("%3.3e ", v.val[i]);
  ZOLTHostPrintf("\n");
  return 0;
}

extern "C" int ZOLTIndexCreate(int n, ZOLTIndex *ind) {
  ind->indx = nullptr;
  ZOLT_CALLOC(ind->indx, int, (n > 0 ? n : 0) + 1);
  ind->indx[0] = 0;
  return 0;
}

extern "C" int ZOLTIndexDestroy(ZOLTIndex *ind) {
  ZOLT_FREE(ind->indx);
  return 0;
}

extern "C" int ZOLTIndexInitialize(ZOLTIndex *ind) {
  ind->indx = nullptr;
  return 0;
}
