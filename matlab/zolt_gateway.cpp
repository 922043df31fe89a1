/* The extension function zolt for MATLAB and GNU Octave:
 *
 *   [STAT, y] = zolt(b, AC)      [STAT, y, X] = zolt(b, AC, OPTIONS, y0)
 *
 * checks its arguments, builds one solver with its cones from the cell array
 * AC, applies OPTIONS, solves, and returns the status structure, y and X.
 * The checks and the building belong to the shared problem builder
 * (frontend/zoltproblem.h), STAT's values to the shared status record
 * (frontend/zoltstat.h); this file turns mxArrays into their plain
 * descriptions and the results back into mxArrays.  The solver keeps
 * pointers into the caller's arrays (data values, X outputs), which outlive
 * it. */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#include "mex.h"
#include "zolt.h"
#include "zoltmonitor.h"
#include "zoltsettings.h"
#include "zoltproblem.h"
#include "zoltstat.h"

namespace {

/* Print frequency of the iteration table; persists between calls. */
int printfreq = 10;

void ArgumentError(const char *msg) {
  mexPrintf("Error: ");
  mexWarnMsgTxt(msg);
}

/* A failure of the problem builder, as the extension function reports it:
 * the line naming the row of AC, "Error: " and the message as a warning. */
void BuildError(const ZOLTProblemError &err) {
  if (err.where[0]) mexPrintf("%s", err.where);
  ArgumentError(err.message);
}

void NumericalWarning(int info) {
  if (info) mexWarnMsgTxt("ZOLT Numerical Error");
}

/* An mxArray as the problem builder sees it.  Sparse indices are handed
 * over as 64-bit integers: in place when mwIndex is one, else copied. */
struct ArgOf {
  ZOLTArg arg{};
  std::vector<int64_t> colstart, rowind;
  char text[20] = {0};
};

template <typename I>
const int64_t *Indices(const I *v, size_t n, std::vector<int64_t> *copy) {
  if constexpr (std::is_same<I, int64_t>::value) {
    return v;
  } else {
    copy->assign(v, v + n);
    return copy->data();
  }
}

void Describe(const mxArray *a, ArgOf *out) {
  ZOLTArg &d = out->arg;
  d = ZOLTArg{};
  d.text = out->text;
  if (!a) return; /* an empty cell */
  d.rows = (int64_t)mxGetM(a);
  d.cols = (int64_t)mxGetN(a);
  d.sparse = mxIsSparse(a) ? 1 : 0;
  if (mxIsChar(a)) {
    d.kind = ZOLT_ARG_TEXT;
    mxGetString(a, out->text, sizeof out->text);
    return;
  }
  if (!mxIsDouble(a)) {
    d.kind = ZOLT_ARG_OTHER;
    return;
  }
  d.kind = mxIsComplex(a) ? ZOLT_ARG_COMPLEX : ZOLT_ARG_REAL;
  d.values = mxGetPr(a);
  if (d.sparse) {
    const mwIndex *jc = mxGetJc(a), *ir = mxGetIr(a);
    if (jc) {
      d.colstart = Indices(jc, (size_t)d.cols + 1, &out->colstart);
      if (ir) d.rowind = Indices(ir, (size_t)jc[d.cols], &out->rowind);
    }
  }
}

mxArray *Scalar(double v) { return mxCreateDoubleScalar(v); }

mxArray *Column(const double *v, int n) {
  mxArray *a = mxCreateDoubleMatrix(n, 1, mxREAL);
  if (n > 0) std::memcpy(mxGetPr(a), v, sizeof(double) * (size_t)n);
  return a;
}

/* An OPTIONS field, read from element 1 of the structure; an empty
 * structure array has none, so it gives no option (Octave's mxGetField
 * crashed on it). */
int ReadOption(void *context, const char *name, double *value) {
  const mxArray *opts = (const mxArray *)context;
  if (mxGetNumberOfElements(opts) == 0) return 0;
  const mxArray *f = mxGetField(opts, 0, name);
  if (!f) return 0;
  /* [], cells, structures, strings, complex or several numbers are refused
   * by name rather than read as whatever mxGetScalar makes of them. */
  if (!mxIsDouble(f) || mxIsSparse(f) || mxIsComplex(f) || mxGetNumberOfElements(f) != 1 || !mxGetPr(f))
    return -1;
  *value = mxGetPr(f)[0];
  return 1;
}

void NumericalWarningText(const char *msg) { mexWarnMsgTxt(msg); }

/* STAT from the shared status record, its fields in their fixed order. */
void FillStat(ZOLT zolt, int m, int xmaker, mxArray **statp) {
  int count = 0;
  const ZOLTStatField *fields = ZOLTStatFields(&count);
  std::vector<const char *> names((size_t)count);
  for (int k = 0; k < count; k++) names[(size_t)k] = fields[k].name;
  mxArray *xy = xmaker ? mxCreateDoubleMatrix(m + 1, 1, mxREAL) : mxCreateDoubleMatrix(0, 0, mxREAL);
  mxArray *xdy = xmaker ? mxCreateDoubleMatrix(m + 1, 1, mxREAL) : mxCreateDoubleMatrix(0, 0, mxREAL);
  ZOLTStat st;
  ZOLTReadStat(zolt, xmaker, xmaker ? mxGetPr(xy) : nullptr, xmaker ? mxGetPr(xdy) : nullptr, &st);
  mwSize dims[2] = {1, 1};
  if (*statp) mxDestroyArray(*statp);
  mxArray *stat = mxCreateStructArray(2, dims, count, names.data());
  *statp = stat;
  for (int k = 0; k < count; k++) {
    const ZOLTStatField &f = fields[k];
    mxArray *v = nullptr;
    int n = 0;
    switch (f.kind) {
      case ZOLT_STAT_TEXT: v = mxCreateString(f.text(&st)); break;
      case ZOLT_STAT_NUMBER:
        v = f.needs_xmaker && !xmaker ? mxCreateDoubleMatrix(0, 0, mxREAL) : Scalar(f.number(&st));
        break;
      case ZOLT_STAT_VECTOR: {
        const double *p = f.vector(&st, &n);
        v = Column(p, n);
        break;
      }
      case ZOLT_STAT_XY: v = xy; break;
      case ZOLT_STAT_XDY: v = xdy; break;
    }
    mxSetField(stat, 0, f.name, v);
  }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 2) return ArgumentError("Two input arguments required.  See help for details. ");
  if (nrhs > 4) return ArgumentError("Fewer input arguments required.  See help for details. ");
  if (nlhs < 2) return ArgumentError("Two output arguments required.  See help for details. ");
  if (nlhs > 3) return ArgumentError("Fewer output arguments required.  See help for details. ");

  const mxArray *B = prhs[0], *AC = prhs[1];
  ZOLTProblemError err{};
  ArgOf b;
  Describe(B, &b);
  int m = 0;
  if (ZOLTProblemCheckObjective(&b.arg, &m, &err)) return BuildError(err);
  if (!mxIsCell(AC)) return ArgumentError("ZOLT: 2ND input must be a cell array");
  const int p = (int)mxGetM(AC);
  if (mxGetN(AC) != 3) return ArgumentError("ZOLT: dimension of 2ND cell array is p x 3");
  const mxArray *OPT = nrhs >= 3 ? prhs[2] : nullptr;
  if (OPT && !mxIsStruct(OPT)) return ArgumentError("3RD input `OPTIONS' should be a structure.");
  const mxArray *Y0 = nrhs >= 4 ? prhs[3] : nullptr;
  ArgOf y0;
  if (Y0) {
    Describe(Y0, &y0);
    if (ZOLTProblemCheckStart(&y0.arg, &b.arg, &err)) return BuildError(err);
  }
  /* Cell (i, j) of AC is element i + j p. */
  std::vector<ArgOf> cells((size_t)3 * p);
  std::vector<ZOLTProblemRow> rows((size_t)p);
  for (int i = 0; i < p; i++) {
    for (int j = 0; j < 3; j++) Describe(mxGetCell(AC, i + j * p), &cells[(size_t)3 * i + j]);
    rows[i].type = cells[(size_t)3 * i].arg;
    rows[i].dim = cells[(size_t)3 * i + 1].arg;
    rows[i].data = cells[(size_t)3 * i + 2].arg;
    rows[i].x = nullptr;
  }
  ZOLTProblem pb{};
  if (ZOLTProblemCheckRows(&pb, m, rows.data(), p, &err)) return BuildError(err);

  if (nlhs == 3) {
    plhs[2] = mxCreateCellMatrix(p, 1);
    for (int i = 0; i < p; i++) {
      const int64_t n = ZOLTProblemXLength(&rows[i], m);
      mxArray *xi = mxCreateDoubleMatrix((size_t)n, 1, mxREAL);
      if (n > 0 && (!xi || !mxGetPr(xi))) return ArgumentError("ZOLT: Cannot create array. Out of Memory");
      rows[i].x = mxGetPr(xi);
      mxSetCell(plhs[2], i, xi);
    }
  }
  plhs[1] = mxCreateDoubleMatrix(m, 1, mxREAL);
  double *y = mxGetPr(plhs[1]);

  /* The solver and the converted indices go when the call returns. */
  struct Release {
    ZOLTProblem *pb;
    ~Release() { ZOLTProblemRelease(pb); }
  } release{&pb};
  if (ZOLTProblemBuild(&pb, b.arg.values, rows.data(), p, Y0 ? y0.arg.values : nullptr, &err)) return BuildError(err);

  ZOLTFrontEndSettings settings = {1, &printfreq, 0, 0, "OPTIONS.", "", 0};
  if (OPT && ZOLTApplySettings(pb.zolt, pb.sdpcone, pb.lpcone, ReadOption, (void *)OPT, NumericalWarningText,
                               &settings))
    return ArgumentError(settings.error);
  const int printflag = settings.printflag, logtime = settings.logtime, xmaker = settings.xmaker;
  NumericalWarning(ZOLTSetMonitor(pb.zolt, ZOLTPrintIterationMonitor, &printfreq));
  NumericalWarning(ZOLTSetEventTiming(pb.zolt, logtime != 0)); /* events are timed only for the summary */
  if (ZOLTSetUp(pb.zolt)) {
    mexPrintf("Error: ");
    mexWarnMsgTxt("ZOLT: Setup Error, Probably out of memory");
    return;
  }
  NumericalWarning(ZOLTSolve(pb.zolt));
  int reason = 0;
  NumericalWarning(ZOLTStopReason(pb.zolt, &reason));
  if (reason != ZOLT_INFEASIBLE_START) NumericalWarning(ZOLTComputeX(pb.zolt));
  int soltype = 0;
  int solinfo = ZOLTGetSolutionType(pb.zolt, &soltype);
  NumericalWarning(solinfo);
  if (logtime) ZOLTEventSummary(pb.zolt);
  if (solinfo) {
    mexPrintf("Error: ");
    mexWarnMsgTxt("ZOLT: Numerical error");
    return;
  }
  if (reason == ZOLT_INFEASIBLE_START) {
    mexPrintf("Error: ");
    char warning[96];
    std::snprintf(warning, sizeof warning, "%s\n", ZOLTStopReasonTexts(reason)->message);
    mexWarnMsgTxt(warning);
    return;
  }
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  NumericalWarning(ZOLTGetOutcome(pb.zolt, &outcome));
  ZOLTPrintStopMessages(reason, outcome, soltype, printflag, 1);
  int yinfo = ZOLTGetY(pb.zolt, y, m);
  if (yinfo) {
    NumericalWarning(yinfo);
    mexPrintf("Error: ");
    mexWarnMsgTxt("ZOLT: Numerical error");
    return;
  }
  plhs[0] = nullptr;
  FillStat(pb.zolt, m, xmaker, &plhs[0]);
}
