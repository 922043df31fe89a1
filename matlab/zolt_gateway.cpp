/* The extension function zolt for MATLAB and GNU Octave:
 *
 *   [STAT, y] = zolt(b, AC)      [STAT, y, X] = zolt(b, AC, OPTIONS, y0)
 *
 * checks its arguments, builds one solver with its cones from the cell array
 * AC, applies OPTIONS, solves, and returns the status structure, y and X.
 * The solver keeps pointers into the caller's arrays (data values, X outputs);
 * sparse index arrays are copied into int arrays, the engine's index type,
 * which live until the solver is destroyed. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cstdarg>

#include "mex.h"
#include "zolt.h"
#include "zolterror.h"
#include "zoltmonitor.h"
#include "zoltoptions.h"

namespace {

/* Print frequency of the iteration table; persists between calls. */
int printfreq = 10;

void ArgumentError(const char *msg) {
  mexPrintf("Error: ");
  mexWarnMsgTxt(msg);
}

/* A data error in row `row` of AC, and in one of its columns. */
bool CellError(int row, const char *msg) {
  mexPrintf("??? ZOLT DATA ERROR: Cell: %d \n", row);
  ArgumentError(msg);
  return false;
}

bool ColumnError(int row, int column, const char *msg) {
  mexPrintf("??? ZOLT DATA ERROR: Cell: %d, Column: %d\n", row, column);
  ArgumentError(msg);
  return false;
}

/* A data error with a message made from a format. */
bool CellErrorf(int row, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool CellErrorf(int row, const char *format, ...) {
  char msg[200];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(msg, sizeof msg, format, ap);
  va_end(ap);
  return CellError(row, msg);
}

/* The first entry of a real array that is not finite, or -1. */
long FirstNonFinite(const double *v, size_t n) {
  for (size_t k = 0; v && k < n; k++)
    if (!std::isfinite(v[k])) return (long)k;
  return -1;
}

/* A sparse matrix's entries must be finite: the first one that is not is
 * named by its row and column (1-based). */
bool CheckSparseFinite(int row, const mxArray *data) {
  const mwIndex *ir = mxGetIr(data), *jc = mxGetJc(data);
  const double *pr = mxGetPr(data);
  if (!ir || !jc || !pr) return true; /* reported when the row is built */
  for (size_t c = 0; c < mxGetN(data); c++)
    for (mwIndex k = jc[c]; k < jc[c + 1]; k++)
      if (!std::isfinite(pr[k]))
        return CellErrorf(row, "ZOLT: The third column in 2ND argument must hold finite numbers: entry (%lu, %lu) is %g.",
                          (unsigned long)ir[k] + 1, (unsigned long)c + 1, pr[k]);
  return true;
}

void NumericalWarning(int info) {
  if (info) mexWarnMsgTxt("ZOLT Numerical Error");
}

/* Index arrays of one sparse matrix, converted to int. */
struct SparseInts {
  int *ir = nullptr;
  int *jc = nullptr;
};

bool ConvertSparse(const mxArray *a, SparseInts *out) {
  const mwIndex *ir = mxGetIr(a), *jc = mxGetJc(a);
  double *pr = mxGetPr(a);
  if (!ir || !jc || !pr) return false;
  size_t ncols = mxGetN(a);
  size_t nnz = jc[ncols];
  if (nnz > 2147483647u || mxGetM(a) > 2147483647u) return false;
  out->jc = (int *)mxCalloc(ncols + 1, sizeof(int));
  out->ir = (int *)mxCalloc(nnz > 0 ? nnz : 1, sizeof(int));
  if (!out->jc || !out->ir) return false;
  for (size_t c = 0; c <= ncols; c++) out->jc[c] = (int)jc[c];
  for (size_t k = 0; k < nnz; k++) out->ir[k] = (int)ir[k];
  return true;
}

struct Problem {
  ZOLT zolt = nullptr;
  SDPCone sdpcone = nullptr;
  LPCone lpcone = nullptr; /* the last LP cone built */
  /* Converted index arrays, released after the solver. */
  SparseInts *ints = nullptr;
  int nints = 0;

  ~Problem() {
    if (zolt) NumericalWarning(ZOLTDestroy(zolt));
    for (int i = 0; i < nints; i++) {
      mxFree(ints[i].ir);
      mxFree(ints[i].jc);
    }
    mxFree(ints);
  }
};

bool IsDenseReal(const mxArray *a) { return mxIsDouble(a) && !mxIsSparse(a); }


/* Checks one row of AC; adds its block count to *nblocks and its largest block
 * order to *smax; fixedseen[i] holds the row that fixed variable i + 1.
 * Returns false after reporting the error. */
bool CheckRow(const mxArray *AC, int i, int p, int m, int *nblocks, int *smax, std::vector<int> *fixedseen) {
  const mxArray *type = mxGetCell(AC, i);
  const mxArray *dim = mxGetCell(AC, i + p);
  const mxArray *data = mxGetCell(AC, i + 2 * p);
  int row = i + 1;
  if (!type || mxIsEmpty(type)) {
    return ColumnError(row, 1, "ZOLT: Empty Cell. Missing String");
  }
  if (!mxIsChar(type)) {
    return CellError(row, "ZOLT: First column of cells in 2ND argument are a string to determine cone type.");
  }
  if (!dim || mxIsEmpty(dim)) {
    return ColumnError(row, 2, "ZOLT: Empty Cell. Provide dimension of block.");
  }
  if (mxIsSparse(dim)) {
    return CellError(row, "ZOLT: Second column in 2ND argument must be a dense array of scalars that specify dimension.");
  }
  if (!mxIsDouble(dim)) {
    return CellError(row, "ZOLT: Second column in 2ND argument must specify dimension.");
  }
  char name[20] = {0};
  mxGetString(type, name, sizeof name);
  bool needsparse = std::strcmp(name, "SDP") == 0 || std::strcmp(name, "LP") == 0;
  if (!data || mxIsEmpty(data)) {
    return ColumnError(row, 3, "ZOLT: Empty Cell. Provide sparse data matrix.");
  }
  if (!mxIsDouble(data) || mxIsComplex(data) || (needsparse && !mxIsSparse(data))) {
    return CellError(row, "ZOLT: Third column in 2ND argument must be a real sparse data matrix.");
  }
  if (std::strcmp(name, "SDP") == 0) {
    if (mxGetM(dim) != 1 && mxGetN(dim) != 1) {
      return CellError(row, "ZOLT: Use a dense row vector in the second column in 2ND of the argument.");
    }
    if (mxGetN(data) != (size_t)m + 1) {
      return CellError(row, "ZOLT: The matrix in the third column in 2ND argument must have number of columns equal to number "
          "of variables+1.");
    }
    size_t q = mxGetNumberOfElements(dim);
    const double *sizes = mxGetPr(dim);
    double total = 0;
    bool badsize = !sizes;
    for (size_t b = 0; sizes && b < q; b++) {
      double s = std::trunc(sizes[b]);
      if (!(s >= 0) || s > 46340) badsize = true; /* orders whose packed length fits an int */
      else total += s * (s + 1) / 2;
    }
    if (badsize || total != (double)mxGetM(data)) {
      return CellError(row, "ZOLT: Check Dimensions:  The columns of A and C cannot be converted into square matrices");
    }
    if (!CheckSparseFinite(row, data)) return false;
    for (size_t b = 0; b < q; b++) *smax = std::max(*smax, (int)sizes[b]);
    *nblocks += (int)q;
  } else if (std::strcmp(name, "LP") == 0) {
    if (mxGetN(data) != (size_t)m + 1) {
      return CellError(row, "ZOLT: The matrix in the third column in 2ND argument must have number of columns equal to number "
          "of variables+1.");
    }
    if (mxGetM(data) > 2147483647u) return CellError(row, "ZOLT: Too many linear inequalities in one row.");
    if (!CheckSparseFinite(row, data)) return false;
  } else if (std::strcmp(name, "LB") == 0 || std::strcmp(name, "UB") == 0) {
    if (mxIsSparse(data)) {
      return CellError(row, "ZOLT: Row vector in the third column in 2ND argument must be full.");
    }
    if (mxGetN(data) != 1) {
      return CellError(row, "ZOLT: The matrix in the third column in 2ND argument must have a single column of bounds.");
    }
    if (mxGetM(data) != (size_t)m) {
      return CellError(row, "ZOLT: The column matrix in the third column in 2ND argument must contain a bound for each y "
          "variable.");
    }
    long bad = FirstNonFinite(mxGetPr(data), (size_t)m);
    if (bad >= 0)
      return CellErrorf(row, "ZOLT: The bounds in the third column in 2ND argument must be finite: bound %ld is %g.",
                        bad + 1, mxGetPr(data)[bad]);
  } else if (std::strcmp(name, "FIXED") == 0) {
    if (mxIsSparse(dim)) {
      return CellError(row, "ZOLT: Vector in the third column in 2ND argument must be full.");
    }
    if (mxGetM(dim) != 1) {
      return CellError(row, "ZOLT: Third column in 2ND argument must have 1 row,");
    }
    size_t k = mxGetN(dim);
    if (mxIsSparse(data)) {
      return CellError(row, "ZOLT: Vector in the third column in 2ND argument must be full.");
    }
    if (mxGetM(data) != 1) {
      return CellError(row, "ZOLT: Third column in 2ND argument must have 1 row,");
    }
    if (mxGetN(data) != k) {
      return CellError(row, "ZOLT: Secord and third column must have same dimension,");
    }
    /* The solver writes at the variable numbers: they must name variables,
     * each once (a repeated one would silently keep one of its values). */
    const double *idx = mxGetPr(dim), *val = mxGetPr(data);
    for (size_t j = 0; idx && j < k; j++) {
      double v = std::trunc(idx[j]);
      if (!(v >= 1 && v <= m)) {
        return CellError(row, "ZOLT: Fixed variable numbers must lie between 1 and the number of variables.");
      }
      if (v != idx[j])
        return CellErrorf(row, "ZOLT: Fixed variable number %g in entry %lu is not an integer.", idx[j],
                          (unsigned long)j + 1);
      int &seen = (*fixedseen)[(size_t)v - 1];
      if (seen)
        return CellErrorf(row, "ZOLT: Variable %d is fixed twice (entry %lu of this row, and row %d).", (int)v,
                          (unsigned long)j + 1, seen);
      seen = row;
      if (val && !std::isfinite(val[j]))
        return CellErrorf(row, "ZOLT: The value of fixed variable %d (entry %lu) must be finite, not %g.", (int)v,
                          (unsigned long)j + 1, val[j]);
    }
  } else {
    mexPrintf("??? ZOLT DATA ERROR: Cell: %d, Conetype: %s \n", row, name);
    ArgumentError("ZOLT: Unknown Cone type in 2ND argument. Try 'SDP' or 'LP' or 'Bounds'. ");
    return false;
  }
  return true;
}

SparseInts *NextInts(Problem *pb) { return &pb->ints[pb->nints++]; }

/* Builds the blocks of one "SDP" row.  Returns false after reporting an error. */
bool BuildSDPRow(Problem *pb, const mxArray *dim, const mxArray *data, int m, int *gblock, mxArray **xcell) {
  const double *sizes = mxGetPr(dim);
  const double *pr = mxGetPr(data);
  SparseInts *si = NextInts(pb);
  if (!sizes || !pr || !ConvertSparse(data, si)) {
    ArgumentError("ZOLT: Problems with 2ND argument");
    return false;
  }
  int q = (int)mxGetNumberOfElements(dim);
  size_t P = mxGetM(data);
  double *xx = nullptr;
  if (xcell) {
    *xcell = mxCreateDoubleMatrix(P, 1, mxREAL);
    xx = *xcell ? mxGetPr(*xcell) : nullptr;
    if (P > 0 && !xx) {
      ArgumentError("ZOLT: Cannot create array. Out of Memory");
      return false;
    }
  }
  const int *ir = si->ir, *jc = si->jc;
  for (int c = 0; c <= m; c++) {
    int v = c < m ? c + 1 : 0;
    int pos = jc[c];
    int off = 0;
    for (int b = 0; b < q; b++) {
      int s = (int)sizes[b];
      int nb = s * (s + 1) / 2;
      int g = *gblock + b;
      if (c == 0) {
        NumericalWarning(SDPConeSetBlockSize(pb->sdpcone, g, s));
        NumericalWarning(SDPConeUsePackedFormat(pb->sdpcone, g));
        if (xx) NumericalWarning(SDPConeSetXArray(pb->sdpcone, g, s, xx + off, nb));
        int nnzmats = 0;
        for (int cc = 0; cc < m; cc++) {
          for (int k = jc[cc]; k < jc[cc + 1]; k++) {
            if (ir[k] >= off && ir[k] < off + nb) {
              nnzmats++;
              break;
            }
          }
        }
        NumericalWarning(SDPConeSetSparsity(pb->sdpcone, g, nnzmats));
      }
      int t = 0;
      while (pos + t < jc[c + 1] && ir[pos + t] < off + nb) t++;
      if (t > 0) {
        if (t == nb) {
          bool equal = true;
          for (int k = 1; k < t; k++) equal = equal && pr[pos + k] == pr[pos];
          if (s > 1 && equal)
            NumericalWarning(SDPConeSetConstantMat(pb->sdpcone, g, v, s, pr[pos]));
          else
            NumericalWarning(SDPConeSetADenseVecMat(pb->sdpcone, g, v, s, 1.0, (double *)pr + pos, t));
        } else {
          NumericalWarning(SDPConeSetASparseVecMat(pb->sdpcone, g, v, s, 1.0, off, ir + pos, pr + pos, t));
        }
      }
      pos += t;
      off += nb;
    }
  }
  *gblock += q;
  return true;
}

bool BuildRow(Problem *pb, const mxArray *AC, int i, int p, int m, int *gblock, mxArray *X) {
  const mxArray *type = mxGetCell(AC, i);
  const mxArray *dim = mxGetCell(AC, i + p);
  const mxArray *data = mxGetCell(AC, i + 2 * p);
  char name[20] = {0};
  mxGetString(type, name, sizeof name);
  mxArray *xi = nullptr;
  bool ok = true;
  if (std::strcmp(name, "SDP") == 0) {
    ok = BuildSDPRow(pb, dim, data, m, gblock, X ? &xi : nullptr);
  } else if (std::strcmp(name, "LB") == 0 || std::strcmp(name, "UB") == 0) {
    const double *bound = mxGetPr(data);
    BCone bcone = nullptr;
    NumericalWarning(ZOLTCreateBCone(pb->zolt, &bcone));
    NumericalWarning(BConeAllocateBounds(bcone, m));
    bool lower = name[0] == 'L';
    for (int k = 1; bound && k <= m; k++) {
      NumericalWarning(lower ? BConeSetLowerBound(bcone, k, bound[k - 1])
                             : BConeSetUpperBound(bcone, k, bound[k - 1]));
    }
    if (X) {
      xi = mxCreateDoubleMatrix(m, 1, mxREAL);
      NumericalWarning(BConeSetXArray(bcone, mxGetPr(xi), m));
    }
  } else if (std::strcmp(name, "LP") == 0) {
    int n = (int)mxGetM(data);
    SparseInts *si = NextInts(pb);
    if (!mxGetPr(data) || !ConvertSparse(data, si)) {
      ArgumentError("ZOLT: Problems with 2ND argument");
      return false;
    }
    NumericalWarning(ZOLTCreateLPCone(pb->zolt, &pb->lpcone));
    NumericalWarning(LPConeSetData2(pb->lpcone, n, si->jc, si->ir, mxGetPr(data)));
    if (X) {
      xi = mxCreateDoubleMatrix(n, 1, mxREAL);
      if (n > 0 && (!xi || !mxGetPr(xi))) {
        ArgumentError("ZOLT: Cannot create array. Out of Memory");
        return false;
      }
      NumericalWarning(LPConeSetXArray(pb->lpcone, mxGetPr(xi), n));
    }
  } else if (std::strcmp(name, "FIXED") == 0) {
    int k = (int)mxGetNumberOfElements(dim);
    double *out = nullptr;
    if (X) {
      xi = mxCreateDoubleMatrix(k, 1, mxREAL);
      out = xi ? mxGetPr(xi) : nullptr;
      if (k > 0 && !out) {
        ArgumentError("ZOLT: Cannot create array. Out of Memory");
        return false;
      }
    }
    NumericalWarning(ZOLTSetFixedVariables(pb->zolt, mxGetPr(dim), mxGetPr(data), out, k));
  }
  if (X && xi) mxSetCell(X, i, xi);
  return ok;
}

mxArray *Scalar(double v) { return mxCreateDoubleScalar(v); }

mxArray *Column(const double *v, int n) {
  mxArray *a = mxCreateDoubleMatrix(n, 1, mxREAL);
  if (n > 0) std::memcpy(mxGetPr(a), v, sizeof(double) * (size_t)n);
  return a;
}

/* An OPTIONS field, read from element 1 of the structure. */
int ReadOption(void *context, const char *name, double *value) {
  const mxArray *f = mxGetField((const mxArray *)context, 0, name);
  if (!f) return 0;
  /* [], cells, structures, strings, complex or several numbers are refused
   * by name rather than read as whatever mxGetScalar makes of them. */
  if (!mxIsDouble(f) || mxIsSparse(f) || mxIsComplex(f) || mxGetNumberOfElements(f) != 1 || !mxGetPr(f))
    return -1;
  *value = mxGetPr(f)[0];
  return 1;
}

void NumericalWarningText(const char *msg) { mexWarnMsgTxt(msg); }

void FillStat(ZOLT zolt, int m, int xmaker, mxArray **statp) {
  static const char *fields[] = {"stype",   "obj",     "pobj",     "dobj",  "stopcode", "termcode", "iterates",
                                 "r",       "mu",      "pstep",    "dstep", "pnorm",    "gaphist",  "infeashist",
                                 "errors",  "datanorm", "ynorm",   "boundy", "penalty", "tracex",   "reuse",
                                 "rho",     "xy",      "xdy",      "xmu",   "outcome", "dimacs",   "boundygrowths"};
  mwSize dims[2] = {1, 1};
  if (*statp) mxDestroyArray(*statp);
  mxArray *stat = mxCreateStructArray(2, dims, 28, fields);
  *statp = stat;
  double dobj = 0, pobj = 0, r = 0, mu = 0, pstep = 0, dstep = 0, pnorm = 0, lower = 0, upper = 0;
  int reason = 0, its = 0, soltype = 0;
  NumericalWarning(ZOLTGetDObjective(zolt, &dobj));
  NumericalWarning(ZOLTGetPObjective(zolt, &pobj));
  NumericalWarning(ZOLTGetR(zolt, &r));
  NumericalWarning(ZOLTStopReason(zolt, &reason));
  NumericalWarning(ZOLTGetIts(zolt, &its));
  NumericalWarning(ZOLTGetBarrierParameter(zolt, &mu));
  NumericalWarning(ZOLTGetStepLengths(zolt, &pstep, &dstep));
  NumericalWarning(ZOLTGetPnorm(zolt, &pnorm));
  NumericalWarning(ZOLTGetBarrierParameter(zolt, &mu));
  NumericalWarning(ZOLTGetYBounds(zolt, &lower, &upper));
  ZOLTGetSolutionType(zolt, &soltype);
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  NumericalWarning(ZOLTGetOutcome(zolt, &outcome));

  /* Solution type 1 is given only for a certified optimum: any other
   * result of a solve is "Unknown", never "PDFeasible". */
  const char *stype = soltype == 3 ? "Unbounded" : soltype == 4 ? "Infeasible" : soltype == 1 ? "PDFeasible" : "Unknown";
  int stopcode = reason == 1 ? 0 : (reason == 0 ? -1 : reason);
  /* termcode 0 (optimal) only for a certified optimum; a stop by the
   * convergence test whose result is not certified gives -1. */
  int termcode;
  if (reason == 1)
    termcode = soltype == 3 ? 1 : soltype == 4 ? 2 : outcome == ZOLT_OUTCOME_OPTIMAL ? 0 : -1;
  else if (reason == -6 || reason == -3)
    termcode = reason;
  else if (reason == 5)
    termcode = -5;
  else
    termcode = -1;
  mxSetField(stat, 0, "stype", mxCreateString(stype));
  mxSetField(stat, 0, "obj", Scalar(dobj));
  mxSetField(stat, 0, "pobj", Scalar(pobj));
  mxSetField(stat, 0, "dobj", Scalar(dobj));
  mxSetField(stat, 0, "stopcode", Scalar(stopcode));
  mxSetField(stat, 0, "termcode", Scalar(termcode));
  mxSetField(stat, 0, "iterates", Scalar(its));
  mxSetField(stat, 0, "r", Scalar(r));
  mxSetField(stat, 0, "mu", Scalar(mu));
  mxSetField(stat, 0, "pstep", Scalar(pstep));
  mxSetField(stat, 0, "dstep", Scalar(dstep));
  mxSetField(stat, 0, "pnorm", Scalar(pnorm));

  int k = its < 100 ? its : 100;
  if (k < 0) k = 0;
  mxArray *gh = mxCreateDoubleMatrix(k, 1, mxREAL);
  NumericalWarning(ZOLTGetGapHistory(zolt, mxGetPr(gh), k));
  mxSetField(stat, 0, "gaphist", gh);
  mxArray *rh = mxCreateDoubleMatrix(k, 1, mxREAL);
  NumericalWarning(ZOLTGetRHistory(zolt, mxGetPr(rh), k));
  mxSetField(stat, 0, "infeashist", rh);
  double err[6] = {0};
  NumericalWarning(ZOLTGetFinalErrors(zolt, err));
  mxSetField(stat, 0, "errors", Column(err, 6));
  double dn[3] = {0};
  NumericalWarning(ZOLTGetDataNorms(zolt, dn));
  double dn2[3] = {dn[1], dn[0], dn[2]};
  mxSetField(stat, 0, "datanorm", Column(dn2, 3));
  double ynorm = 0, penalty = 0, tracex = 0, rho = 0;
  int reuse = 0;
  NumericalWarning(ZOLTGetYMaxNorm(zolt, &ynorm));
  mxSetField(stat, 0, "ynorm", Scalar(ynorm));
  mxSetField(stat, 0, "boundy", Scalar(upper));
  NumericalWarning(ZOLTGetPenaltyParameter(zolt, &penalty));
  mxSetField(stat, 0, "penalty", Scalar(penalty));
  NumericalWarning(ZOLTGetTraceX(zolt, &tracex));
  mxSetField(stat, 0, "tracex", Scalar(tracex));
  NumericalWarning(ZOLTGetReuseMatrix(zolt, &reuse));
  mxSetField(stat, 0, "reuse", Scalar(reuse));
  NumericalWarning(ZOLTGetPotentialParameter(zolt, &rho));
  mxSetField(stat, 0, "rho", Scalar(rho));
  if (xmaker) {
    mxArray *xy = mxCreateDoubleMatrix(m + 1, 1, mxREAL);
    NumericalWarning(ZOLTGetYMakeX(zolt, mxGetPr(xy), m + 1));
    mxSetField(stat, 0, "xy", xy);
    mxArray *xdy = mxCreateDoubleMatrix(m + 1, 1, mxREAL);
    NumericalWarning(ZOLTGetDYMakeX(zolt, mxGetPr(xdy), m + 1));
    mxSetField(stat, 0, "xdy", xdy);
    double xmu = 0;
    NumericalWarning(ZOLTGetMuMakeX(zolt, &xmu));
    mxSetField(stat, 0, "xmu", Scalar(xmu));
  } else {
    mxSetField(stat, 0, "xy", mxCreateDoubleMatrix(0, 0, mxREAL));
    mxSetField(stat, 0, "xdy", mxCreateDoubleMatrix(0, 0, mxREAL));
    mxSetField(stat, 0, "xmu", mxCreateDoubleMatrix(0, 0, mxREAL));
  }
  mxSetField(stat, 0, "outcome", mxCreateString(ZOLTOutcomeName(outcome)));
  double dimacs[6];
  NumericalWarning(ZOLTGetDimacsErrors(zolt, dimacs));
  mxSetField(stat, 0, "dimacs", Column(dimacs, 6));
  int growths = 0;
  NumericalWarning(ZOLTGetYBoundEnlargements(zolt, &growths));
  mxSetField(stat, 0, "boundygrowths", Scalar(growths));
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs < 2) return ArgumentError("Two input arguments required.  See help for details. ");
  if (nrhs > 4) return ArgumentError("Fewer input arguments required.  See help for details. ");
  if (nlhs < 2) return ArgumentError("Two output arguments required.  See help for details. ");
  if (nlhs > 3) return ArgumentError("Fewer output arguments required.  See help for details. ");

  const mxArray *B = prhs[0], *AC = prhs[1];
  if (!IsDenseReal(B) || mxIsComplex(B)) return ArgumentError("ZOLT: 1ST input must be a dense vector of doubles");
  size_t mrows = mxGetM(B);
  if (mxGetN(B) > 1) return ArgumentError("ZELT: 1ST input must be a column vector");
  if (mrows > 100000000u) return ArgumentError("ZOLT: 1ST input has more than 1e8 entries: too many variables");
  int m = (int)mrows;
  if (m > 0 && !mxGetPr(B)) return ArgumentError("ZOLT: Problems with 1ST argument");
  if (long bad = FirstNonFinite(mxGetPr(B), mrows); bad >= 0) {
    char msg[120];
    std::snprintf(msg, sizeof msg, "ZOLT: 1ST input must be finite: entry %ld is %g", bad + 1, mxGetPr(B)[bad]);
    return ArgumentError(msg);
  }
  if (!mxIsCell(AC)) return ArgumentError("ZOLT: 2ND input must be a cell array");
  int p = (int)mxGetM(AC);
  if (mxGetN(AC) != 3) return ArgumentError("ZOLT: dimension of 2ND cell array is p x 3");
  const mxArray *OPT = nrhs >= 3 ? prhs[2] : nullptr;
  if (OPT && !mxIsStruct(OPT)) return ArgumentError("3RD input `OPTIONS' should be a structure.");
  const mxArray *Y0 = nrhs >= 4 ? prhs[3] : nullptr;
  if (Y0) {
    if (!IsDenseReal(Y0)) return ArgumentError("ZOLT: 4TH input must be a dense vector of doubles");
    if (mxGetM(Y0) != mxGetM(B) || mxGetN(Y0) != mxGetN(B))
      return ArgumentError("ZOLT: dimensions of 1ST and 4TH input not compatible");
    if (m > 0 && !mxGetPr(Y0)) return ArgumentError("ZOLT: Cannot read 4TH argument");
    if (long bad = FirstNonFinite(mxGetPr(Y0), mrows); bad >= 0) {
      char msg[120];
      std::snprintf(msg, sizeof msg, "ZOLT: 4TH input must be finite: entry %ld is %g", bad + 1, mxGetPr(Y0)[bad]);
      return ArgumentError(msg);
    }
  }
  int nblocks = 0, smax = 1, nsparse = 0;
  std::vector<int> fixedseen((size_t)m, 0);
  for (int i = 0; i < p; i++) {
    if (!CheckRow(AC, i, p, m, &nblocks, &smax, &fixedseen)) return;
    char name[20] = {0};
    mxGetString(mxGetCell(AC, i), name, sizeof name);
    if (std::strcmp(name, "SDP") == 0 || std::strcmp(name, "LP") == 0) nsparse++;
  }

  mxArray *X = nullptr;
  if (nlhs == 3) {
    plhs[2] = mxCreateCellMatrix(p, 1);
    X = plhs[2];
  }
  plhs[1] = mxCreateDoubleMatrix(m, 1, mxREAL);
  double *y = mxGetPr(plhs[1]);

  Problem pb;
  pb.ints = (SparseInts *)mxCalloc(nsparse > 0 ? nsparse : 1, sizeof(SparseInts));
  NumericalWarning(ZOLTCreate(m, &pb.zolt));
  NumericalWarning(ZOLTCreateSDPCone(pb.zolt, nblocks, &pb.sdpcone));
  const double *b = mxGetPr(B);
  if (m > 0 && !b) return ArgumentError("ZOLT: Problems with 1ST argument");
  for (int i = 1; i <= m; i++) NumericalWarning(ZOLTSetDualObjective(pb.zolt, i, b[i - 1]));

  int gblock = 0;
  for (int i = 0; i < p; i++) {
    if (!BuildRow(&pb, AC, i, p, m, &gblock, X)) return;
  }
  if (Y0) {
    const double *y0 = mxGetPr(Y0);
    for (int i = 1; i <= m; i++) NumericalWarning(ZOLTSetY0(pb.zolt, i, y0[i - 1]));
  }

  NumericalWarning(ZOLTReuseMatrix(pb.zolt, ZOLTDefaultReuse(m, smax)));
  /* The default bounds on y (1 without C) are the solver's own set-up. */

  ZOLTFrontEndSettings settings = {1, &printfreq, 0, 0, "OPTIONS.", ""};
  if (OPT && ZOLTApplySettings(pb.zolt, pb.sdpcone, pb.lpcone, ReadOption, (void *)OPT, NumericalWarningText,
                               &settings))
    return ArgumentError(settings.error);
  const int printflag = settings.printflag, logtime = settings.logtime, xmaker = settings.xmaker;
  NumericalWarning(ZOLTSetMonitor(pb.zolt, ZOLTPrintIterationMonitor, &printfreq));
  if (ZOLTSetUp(pb.zolt)) {
    mexPrintf("Error: ");
    mexWarnMsgTxt("ZOLT: Setup Error, Probably out of memory");
    return;
  }
  NumericalWarning(ZOLTSolve(pb.zolt));
  int reason = 0;
  NumericalWarning(ZOLTStopReason(pb.zolt, &reason));
  if (reason != -6) NumericalWarning(ZOLTComputeX(pb.zolt));
  int soltype = 0;
  int solinfo = ZOLTGetSolutionType(pb.zolt, &soltype);
  NumericalWarning(solinfo);
  if (logtime) ZOLTEventSummary();
  if (solinfo) {
    mexPrintf("Error: ");
    mexWarnMsgTxt("ZOLT: Numerical error");
    return;
  }
  if (reason == -6) {
    mexPrintf("Error: ");
    mexWarnMsgTxt("ZOLT Terminated Due to Infeasible Starting Point\n");
    return;
  }
  ZOLTOutcome outcome = ZOLT_OUTCOME_UNKNOWN;
  NumericalWarning(ZOLTGetOutcome(pb.zolt, &outcome));
  if (printflag) mexPrintf("%s", ZOLTStopMessageForOutcome(reason, outcome));
  if (printflag && outcome != ZOLT_OUTCOME_OPTIMAL) mexPrintf("ZOLT: %s\n", ZOLTOutcomeMessage(outcome));
  if (soltype == 3) mexPrintf("ZOLT: Dual Unbounded, Primal Infeasible\n");
  if (soltype == 4) mexPrintf("ZOLT: Primal Unbounded, Dual Infeasible\n");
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
