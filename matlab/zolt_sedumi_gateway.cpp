/* The extension function zolt_sedumi: the standard conic form that
 * modelling layers speak,
 *
 *   [x, y, info] = zolt_sedumi(A, b, c, K)      ... = zolt_sedumi(A, b, c, K, OPTIONS)
 *
 *   minimise c'x  subject to  A x = b,  x in K = R^K.f x R+^K.l x Q^K.q x S^K.s,
 *
 * solved through the library's standard-form front end (include/zolt_conic.h,
 * shared with the Python package's solve_conic).  This file checks the
 * arguments in the caller's terms, hands A over in compressed columns
 * (transposed when it is given as N x m), applies OPTIONS through the shared
 * settings table and fills x, y and info.  Errors end the call through
 * mexErrMsgIdAndTxt, after every object of the call is gone. */
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mex.h"
#include "mexentry.h"
#include "zolt.h"
#include "zoltmonitor.h"
#include "zoltsettings.h"
#include "zoltstat.h"

namespace {

/* Print frequency of the iteration table; persists between calls as zolt's does. */
int printfreq = 10;

/* What the configuration returns for a refused setting: no code of the
 * front end's own. */
constexpr int kRefusedSetting = 1000;

std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
  char buffer[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, ap);
  va_end(ap);
  return buffer;
}

bool IsRealNumeric(const mxArray *a) { return a && mxIsDouble(a) && !mxIsComplex(a); }

/* The values of a real vector (dense or sparse) of any orientation. */
bool Vector(const mxArray *a, std::vector<double> *v) {
  if (!IsRealNumeric(a) || (mxGetM(a) > 1 && mxGetN(a) > 1)) return false;
  const size_t n = mxGetNumberOfElements(a);
  v->assign(n, 0.0);
  const double *pr = mxGetPr(a);
  if (mxIsSparse(a)) {
    const mwIndex *ir = mxGetIr(a), *jc = mxGetJc(a);
    const bool column = mxGetN(a) == 1;
    for (size_t j = 0; j < mxGetN(a); j++)
      for (mwIndex k = jc[j]; k < jc[j + 1]; k++) (*v)[column ? ir[k] : j] = pr[k];
  } else if (n > 0) {
    std::memcpy(v->data(), pr, n * sizeof(double));
  }
  return true;
}

/* K: its fields f, l (counts) and q, s (sizes), in SeDuMi's meaning. */
struct Cones {
  int64_t f = 0, l = 0;
  std::vector<int64_t> q, s;
  int64_t n = 0; /* entries of x */
};

/* One field of K as whole numbers; false with *error set. */
bool Sizes(const mxArray *K, const char *name, bool list, std::vector<int64_t> *out, std::string *error) {
  out->clear();
  const mxArray *f = mxGetField(K, 0, name);
  if (!f || mxIsEmpty(f)) return true;
  std::vector<double> v;
  if (mxIsSparse(f) || !Vector(f, &v) || (!list && v.size() != 1)) {
    *error = Format("K.%s must be %s", name, list ? "a vector of whole numbers" : "one whole number");
    return false;
  }
  /* A single 0 stands for no cone of the kind, as modelling layers write it. */
  if (list && v.size() == 1 && v[0] == 0.0) return true;
  for (size_t k = 0; k < v.size(); k++) {
    const double x = v[k];
    const double least = list ? 1.0 : 0.0;
    if (x >= least && x == std::floor(x) && std::isfinite(x) && x > 9.0e15) {
      if (list)
        *error = Format("K.%s(%zu) = %g describes more entries of x than can be addressed", name, k + 1, x);
      else
        *error = Format("K.%s = %g describes more entries of x than can be addressed", name, x);
      return false;
    }
    if (!(x >= least) || x != std::floor(x) || x > 9.0e15) {
      if (list)
        *error = Format("K.%s(%zu) = %g; every %s must be a whole number of at least 1", name, k + 1,
                        x, name[0] == 'q' ? "second-order cone size" : "semidefinite block order");
      else
        *error = Format("K.%s = %g must be a whole number of at least 0", name, x);
      return false;
    }
    out->push_back((int64_t)x);
  }
  return true;
}

bool ReadCones(const mxArray *K, Cones *cones, std::string *error) {
  if (!K || !mxIsStruct(K) || mxGetNumberOfElements(K) != 1) {
    *error = "the 4TH input K must be a structure with the fields f, l, q and s";
    return false;
  }
  for (int k = 0; k < mxGetNumberOfFields(K); k++) {
    const char *name = mxGetFieldNameByNumber(K, k);
    if (std::strcmp(name, "f") && std::strcmp(name, "l") && std::strcmp(name, "q") && std::strcmp(name, "s")) {
      *error = Format("K.%s is not supported; K may have the fields f (free), l (nonnegative), "
                      "q (second-order cones) and s (semidefinite blocks)", name);
      return false;
    }
  }
  std::vector<int64_t> one;
  if (!Sizes(K, "f", false, &one, error)) return false;
  cones->f = one.empty() ? 0 : one[0];
  if (!Sizes(K, "l", false, &one, error)) return false;
  cones->l = one.empty() ? 0 : one[0];
  if (!Sizes(K, "q", true, &cones->q, error) || !Sizes(K, "s", true, &cones->s, error)) return false;
  double n = (double)cones->f + (double)cones->l;
  for (int64_t q : cones->q) n += (double)q;
  for (int64_t s : cones->s) n += (double)s * (double)s;
  if (n > 9.0e15) {
    *error = "K describes more entries of x than can be addressed";
    return false;
  }
  cones->n = (int64_t)n;
  return true;
}

/* A as m x n compressed columns: given m x n it is read as it is, given
 * n x m it is transposed; dense matrices give their nonzeros. */
struct Matrix {
  std::vector<int64_t> colstart, rows;
  std::vector<double> values;
};

bool ReadA(const mxArray *A, int64_t m, int64_t n, Matrix *out, std::string *error) {
  if (!IsRealNumeric(A)) {
    *error = "the 1ST input A must be a real matrix (dense or sparse)";
    return false;
  }
  const int64_t ra = (int64_t)mxGetM(A), ca = (int64_t)mxGetN(A);
  bool transpose;
  if (ra == m && ca == n)
    transpose = false;
  else if (ra == n && ca == m)
    transpose = true;
  else {
    *error = Format("A is %lld x %lld, but b has %lld entries and K describes %lld entries of x: "
                    "A must be %lld x %lld (or its transpose)",
                    (long long)ra, (long long)ca, (long long)m, (long long)n, (long long)m, (long long)n);
    return false;
  }
  /* The entries of A as given, column by column of the given array. */
  std::vector<int64_t> gstart((size_t)ca + 1, 0), grow;
  std::vector<double> gval;
  const double *pr = mxGetPr(A);
  if (mxIsSparse(A)) {
    const mwIndex *ir = mxGetIr(A), *jc = mxGetJc(A);
    for (int64_t j = 0; j <= ca; j++) gstart[j] = (int64_t)jc[j];
    grow.assign(ir, ir + jc[ca]);
    gval.assign(pr, pr + jc[ca]);
  } else {
    for (int64_t j = 0; j < ca; j++) {
      for (int64_t i = 0; i < ra; i++) {
        const double v = pr[(size_t)j * (size_t)ra + (size_t)i];
        if (v != 0.0) {
          grow.push_back(i);
          gval.push_back(v);
        }
      }
      gstart[j + 1] = (int64_t)grow.size();
    }
  }
  if (!transpose) {
    out->colstart.swap(gstart);
    out->rows.swap(grow);
    out->values.swap(gval);
    return true;
  }
  /* The given n x m array holds A' : its rows are the columns of A. */
  out->colstart.assign((size_t)n + 1, 0);
  for (int64_t r : grow) out->colstart[(size_t)r + 1]++;
  for (int64_t j = 0; j < n; j++) out->colstart[j + 1] += out->colstart[j];
  out->rows.assign(grow.size(), 0);
  out->values.assign(grow.size(), 0.0);
  std::vector<int64_t> next(out->colstart.begin(), out->colstart.end() - 1);
  for (int64_t i = 0; i < ca; i++)
    for (int64_t k = gstart[i]; k < gstart[i + 1]; k++) {
      const int64_t at = next[grow[k]]++;
      out->rows[at] = i;
      out->values[at] = gval[k];
    }
  return true;
}

/* OPTIONS as the shared settings table reads it; "fid" = 0, as SeDuMi's
 * parameters have it, silences the call when "print" is not given. */
int ReadOption(void *context, const char *name, double *value) {
  const mxArray *opts = (const mxArray *)context;
  const mxArray *f = mxGetField(opts, 0, name);
  if (!f && std::strcmp(name, "print") == 0) {
    const mxArray *fid = mxGetField(opts, 0, "fid");
    if (fid && mxIsDouble(fid) && mxGetNumberOfElements(fid) == 1 && mxGetPr(fid)[0] == 0.0) {
      *value = 0.0;
      return 1;
    }
    return 0;
  }
  if (!f) return 0;
  if (!mxIsDouble(f) || mxIsSparse(f) || mxIsComplex(f) || mxGetNumberOfElements(f) != 1 || !mxGetPr(f))
    return -1;
  *value = mxGetPr(f)[0];
  return 1;
}

void Warn(const char *message) { mexWarnMsgTxt(message); }

struct Run {
  const mxArray *options = nullptr;
  ZOLTFrontEndSettings settings{1, &printfreq, 0, 0, "OPTIONS.", {0}, 0};
};

/* After the solver's problem is built: the default reuse count, OPTIONS,
 * then the iteration table, in the order of zolt. */
int Configure(void *context, ZOLT zolt, SDPCone sdpcone, LPCone lpcone) {
  Run *run = (Run *)context;
  if (ZOLTSetDefaultReuse(zolt, sdpcone)) Warn("ZOLT Numerical Error");
  if (run->options &&
      ZOLTApplySettings(zolt, sdpcone, lpcone, ReadOption, (void *)run->options, Warn, &run->settings))
    return kRefusedSetting;
  if (ZOLTSetMonitor(zolt, ZOLTPrintIterationMonitor, &printfreq)) Warn("ZOLT Numerical Error");
  ZOLTSetEventTiming(zolt, run->settings.logtime != 0); /* events are timed only for the summary */
  return 0;
}

mxArray *Column(const double *v, int64_t n) {
  mxArray *a = mxCreateDoubleMatrix((mwSize)n, 1, mxREAL);
  if (n > 0) std::memcpy(mxGetPr(a), v, sizeof(double) * (size_t)n);
  return a;
}

bool Solve(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[], std::string *error) {
  std::vector<double> b, c;
  if (!Vector(prhs[1], &b)) {
    *error = "the 2ND input b must be a real vector";
    return false;
  }
  if (!Vector(prhs[2], &c)) {
    *error = "the 3RD input c must be a real vector";
    return false;
  }
  Cones K;
  if (!ReadCones(prhs[3], &K, error)) return false;
  const int64_t m = (int64_t)b.size(), n = K.n;
  if ((int64_t)c.size() != n) {
    *error = Format("K describes %lld entries of x, but c has %lld", (long long)n, (long long)c.size());
    return false;
  }
  Run run;
  if (nrhs == 5) {
    if (!mxIsStruct(prhs[4]) || mxGetNumberOfElements(prhs[4]) != 1) {
      *error = "the 5TH input OPTIONS must be a structure";
      return false;
    }
    run.options = prhs[4];
  }
  Matrix A;
  if (!ReadA(prhs[0], m, n, &A, error)) return false;

  ZOLTConic cc = nullptr;
  if (ZOLTConicCreate(&cc)) {
    *error = "out of memory";
    return false;
  }
  struct Destroy {
    ZOLTConic *cc;
    ~Destroy() { ZOLTConicDestroy(cc); }
  } destroy{&cc};
  int code = ZOLTConicSetCones(cc, K.f, K.l, K.q.data(), (int64_t)K.q.size(), K.s.data(), (int64_t)K.s.size());
  if (!code)
    code = ZOLTConicSetData(cc, m, n, A.colstart.data(), A.rows.data(), A.values.data(), b.data(), c.data());
  if (!code) code = ZOLTConicSetConfigure(cc, Configure, &run);
  if (!code) code = ZOLTConicSolve(cc);
  if (run.settings.error[0]) {
    *error = run.settings.error;
    return false;
  }
  if (code) {
    *error = std::string("") + ZOLTConicErrorMessage(cc);
    return false;
  }
  int status = ZOLT_CONIC_UNSOLVED, freemode = 0;
  int64_t msolver = 0;
  std::vector<double> x((size_t)n), y((size_t)m);
  double pobj = 0, dobj = 0, err[6] = {0}, tol[3] = {0};
  ZOLTConicGetStatus(cc, &status);
  ZOLTConicGetX(cc, x.data(), n);
  ZOLTConicGetY(cc, y.data(), m);
  ZOLTConicGetObjectives(cc, &pobj, &dobj);
  ZOLTConicGetErrors(cc, err);
  ZOLTConicGetTolerances(cc, tol);
  ZOLTConicGetReduction(cc, &freemode, &msolver);
  ZOLT zolt = nullptr;
  ZOLTConicGetSolver(cc, &zolt);
  int iterations = 0;
  ZOLTStat st{};
  if (zolt) {
    int reason = 0, soltype = 0;
    ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
    ZOLTStopReason(zolt, &reason);
    ZOLTGetSolutionType(zolt, &soltype);
    ZOLTGetOutcome(zolt, &outcome);
    ZOLTGetIts(zolt, &iterations);
    if (run.settings.logtime) ZOLTEventSummary(zolt);
    if (reason == ZOLT_INFEASIBLE_START)
      Warn(ZOLTStopReasonTexts(reason)->message);
    else
      ZOLTPrintStopMessages(reason, outcome, soltype, run.settings.printflag, 1);
    ZOLTReadStat(zolt, 0, nullptr, nullptr, &st);
  }

  plhs[0] = Column(x.data(), n);
  if (nlhs >= 2) plhs[1] = Column(y.data(), m);
  if (nlhs >= 3) {
    static const char *fields[] = {"pinf",   "dinf", "numerr", "status",     "message", "pobj",
                                   "dobj",   "iter", "dimacs", "tolerances", "free",    "msolver",
                                   "stopcode", "outcome"};
    const int nfields = sizeof fields / sizeof fields[0];
    mxArray *info = mxCreateStructMatrix(1, 1, nfields, fields);
    const bool pinf = status == ZOLT_CONIC_PRIMAL_INFEASIBLE, dinf = status == ZOLT_CONIC_DUAL_INFEASIBLE;
    const int numerr = status == ZOLT_CONIC_INACCURATE ? 1 : status == ZOLT_CONIC_NOT_CONVERGED ? 2 : 0;
    mxSetField(info, 0, "pinf", mxCreateDoubleScalar(pinf ? 1 : 0));
    mxSetField(info, 0, "dinf", mxCreateDoubleScalar(dinf ? 1 : 0));
    mxSetField(info, 0, "numerr", mxCreateDoubleScalar(numerr));
    mxSetField(info, 0, "status", mxCreateString(ZOLTConicStatusName(status)));
    mxSetField(info, 0, "message", mxCreateString(ZOLTConicStatusMessage(status)));
    mxSetField(info, 0, "pobj", mxCreateDoubleScalar(pobj));
    mxSetField(info, 0, "dobj", mxCreateDoubleScalar(dobj));
    mxSetField(info, 0, "iter", mxCreateDoubleScalar(iterations));
    mxSetField(info, 0, "dimacs", Column(err, 6));
    mxSetField(info, 0, "tolerances", Column(tol, 3));
    mxSetField(info, 0, "free", mxCreateString(freemode == ZOLT_CONIC_FREE_ELIMINATED ? "eliminated"
                                               : freemode == ZOLT_CONIC_FREE_SPLIT    ? "split"
                                                                                      : "none"));
    mxSetField(info, 0, "msolver", mxCreateDoubleScalar((double)msolver));
    mxSetField(info, 0, "stopcode", zolt ? mxCreateDoubleScalar(st.stopcode) : mxCreateDoubleMatrix(0, 0, mxREAL));
    mxSetField(info, 0, "outcome", mxCreateString(zolt ? st.outcomename : ""));
    plhs[2] = info;
  }
  return true;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  ZOLTMexEntry("zolt:sedumi", nrhs >= 4 && nrhs <= 5,
               "four or five input arguments required: zolt_sedumi(A, b, c, K, OPTIONS)", nlhs <= 3,
               "at most three outputs: [x, y, info] = zolt_sedumi(A, b, c, K)",
               [&](std::string *error) { return Solve(nlhs, plhs, nrhs, prhs, error); });
}
