/* The extension function zolt_sdpa: an SDPA file as the arguments of zolt,
 *
 *   [b, AC] = zolt_sdpa(file)      [b, AC] = zolt_sdpa(file, format)
 *
 * read by the command line's reader (frontend/sdpareader), so that both
 * take the same files under the same rules and give the same line-numbered
 * errors.  b is the file's cost vector c; AC has one "SDP" row with every
 * semidefinite block (A_i = F_i, C = -F_0, packed) and one "LP" row with
 * every diagonal block, each in the order of the file.  Errors end the call
 * through mexErrMsgIdAndTxt (Octave puts the function's name before the
 * message), after every C++ object of the call is gone. */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "mex.h"
#include "mexentry.h"
#include "sdpareader.h"

namespace {

struct Entry {
  int64_t row, col;
  double value;
};

/* A sparse rows x cols matrix from its entries: repeated entries add up in
 * the order given (the reader's), sums of 0 are left out, rows in
 * increasing order in every column. */
mxArray *SparseOf(int64_t rows, int64_t cols, std::vector<Entry> *entries) {
  std::stable_sort(entries->begin(), entries->end(),
            [](const Entry &a, const Entry &b) { return a.col != b.col ? a.col < b.col : a.row < b.row; });
  std::vector<Entry> sums;
  for (size_t k = 0; k < entries->size();) {
    Entry e = (*entries)[k++];
    while (k < entries->size() && (*entries)[k].col == e.col && (*entries)[k].row == e.row) e.value += (*entries)[k++].value;
    if (e.value != 0.0) sums.push_back(e);
  }
  mxArray *a = mxCreateSparse((mwSize)rows, (mwSize)cols, (mwSize)std::max<size_t>(sums.size(), 1), mxREAL);
  if (!a) return nullptr;
  double *pr = mxGetPr(a);
  mwIndex *ir = mxGetIr(a), *jc = mxGetJc(a);
  size_t k = 0;
  for (int64_t j = 0; j < cols; j++) {
    jc[j] = (mwIndex)k;
    for (; k < sums.size() && sums[k].col == j; k++) {
      ir[k] = (mwIndex)sums[k].row;
      pr[k] = sums[k].value;
    }
  }
  jc[cols] = (mwIndex)k;
  return a;
}

/* The text of a string argument, or false when it is not one. */
bool Text(const mxArray *a, std::string *out) {
  if (!a || !mxIsChar(a) || (mxGetM(a) != 1 && mxGetNumberOfElements(a) != 0)) return false;
  char *s = mxArrayToString(a);
  if (!s) return false;
  *out = s;
  mxFree(s);
  return true;
}

/* Reads the file and fills the outputs; returns false with *error set. */
bool Run(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[], std::string *error) {
  std::string path, format = "auto";
  if (!Text(prhs[0], &path) || path.empty()) {
    *error = "the 1ST input must be the file name, a string";
    return false;
  }
  if (nrhs == 2 && !Text(prhs[1], &format)) {
    *error = "the 2ND input must be 'sparse' or 'dense'";
    return false;
  }
  SDPAFormat how = SDPA_BY_NAME;
  if (format == "sparse")
    how = SDPA_SPARSE;
  else if (format == "dense")
    how = SDPA_DENSE;
  else if (nrhs == 2) {
    *error = "the 2ND input must be 'sparse' or 'dense', not '" + format + "'";
    return false;
  }
  SDPAProblem p;
  if (SDPAReadFile(path.c_str(), &p, error, how)) return false;

  const int m = p.m;
  const size_t nb = p.blocksize.size();
  /* First row of each block in its row of AC: packed semidefinite blocks
   * one after another, diagonal blocks one row per diagonal entry. */
  std::vector<int64_t> offset(nb, 0);
  std::vector<double> sdpsizes;
  int64_t nsdp = 0, nlp = 0;
  for (size_t k = 0; k < nb; k++) {
    const int64_t n = p.blocksize[k];
    if (n > 0) {
      offset[k] = nsdp;
      nsdp += n * (n + 1) / 2;
      sdpsizes.push_back((double)n);
    } else {
      offset[k] = nlp;
      nlp += -n;
    }
  }
  std::vector<Entry> sdp, lp;
  for (const SDPAEntry &e : p.entries) {
    const int64_t col = e.mat == 0 ? m : e.mat - 1;
    const double v = e.mat == 0 ? -e.value : e.value; /* C = -F_0 */
    if (p.blocksize[e.blk] > 0)
      sdp.push_back({offset[e.blk] + (int64_t)e.j * (e.j + 1) / 2 + e.i, col, v});
    else
      lp.push_back({offset[e.blk] + e.i, col, v});
  }

  mxArray *b = mxCreateDoubleMatrix((mwSize)m, 1, mxREAL);
  if (m > 0) std::copy(p.c.begin(), p.c.end(), mxGetPr(b));
  const int rows = (nsdp > 0 ? 1 : 0) + (nlp > 0 ? 1 : 0);
  mxArray *ac = mxCreateCellMatrix((mwSize)rows, 3);
  int r = 0;
  if (nsdp > 0) {
    mxArray *sizes = mxCreateDoubleMatrix(1, (mwSize)sdpsizes.size(), mxREAL);
    std::copy(sdpsizes.begin(), sdpsizes.end(), mxGetPr(sizes));
    mxSetCell(ac, r, mxCreateString("SDP"));
    mxSetCell(ac, r + rows, sizes);
    mxSetCell(ac, r + 2 * rows, SparseOf(nsdp, m + 1, &sdp));
    r++;
  }
  if (nlp > 0) {
    mxSetCell(ac, r, mxCreateString("LP"));
    mxSetCell(ac, r + rows, mxCreateDoubleScalar((double)nlp));
    mxSetCell(ac, r + 2 * rows, SparseOf(nlp, m + 1, &lp));
  }
  plhs[0] = b;
  if (nlhs >= 2)
    plhs[1] = ac;
  else
    mxDestroyArray(ac);
  return true;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  ZOLTMexEntry("zolt:sdpa", nrhs >= 1 && nrhs <= 2, "one or two input arguments required: zolt_sdpa(file, format)",
               nlhs <= 2, "at most two outputs: [b, AC] = zolt_sdpa(file)",
               [&](std::string *error) { return Run(nlhs, plhs, nrhs, prhs, error); });
}
