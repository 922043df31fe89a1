/* A dense Schur matrix kind for cone tests: it asks for every entry of every
 * row and accumulates what the cones add, so a test can compare the
 * assembled Newton matrix, its r border and the gradients with a dense
 * reference.  Header only; used through the generic Schur wrappers. */
#ifndef DENSE_SCHUR_PROBE_H
#define DENSE_SCHUR_PROBE_H

#include <vector>

#include "zoltschurmat.h"

struct DenseSchurProbe {
  int m = 0;
  std::vector<double> H;  // m x m, row-major, interior rows/columns 0 ... m-1
  ZOLTSchurMatOps ops{};
  ZOLTSchurInfo info{};
  std::vector<int> fixed;
  std::vector<double> fixedvalue;

  static int RowNonzeros(void *d, int row, double marks[], int *count, int n) {
    for (int j = 0; j < n; j++) marks[j] = 1.0;
    *count = n;
    return 0;
  }
  static int AddRow(void *d, int row, double alpha, double R[], int n) {
    auto *p = static_cast<DenseSchurProbe *>(d);
    for (int j = 0; j < n; j++) p->H[row * p->m + j] += alpha * R[j];
    return 0;
  }
  static int AddElement(void *d, int row, double dd) {
    auto *p = static_cast<DenseSchurProbe *>(d);
    p->H[row * p->m + row] += dd;
    return 0;
  }
  static int AddDiagonal(void *d, double D[], int n) {
    auto *p = static_cast<DenseSchurProbe *>(d);
    for (int j = 0; j < n; j++) p->H[j * p->m + j] += D[j];
    return 0;
  }

  explicit DenseSchurProbe(int mm, double rvalue) : m(mm), H(mm * mm, 0.0) {
    ops.id = 99;
    ops.rownonzeros = RowNonzeros;
    ops.addrow = AddRow;
    ops.addelement = AddElement;
    ops.adddiagonal = AddDiagonal;
    ops.name = "DENSE PROBE";
    rcol.assign(mm + 2, 0.0);
    info.rcolumn.dim = mm + 2;
    info.rcolumn.val = rcol.data();
    info.rvalue = rvalue;
  }
  DenseSchurProbe(const DenseSchurProbe &) = delete;
  DenseSchurProbe &operator=(const DenseSchurProbe &) = delete;

  /* Fixes variable i (vector index 1 ... m) at value v. */
  void Fix(int i, double v) {
    fixed.push_back(i);
    fixedvalue.push_back(v);
    info.fixedvars.index = fixed.data();
    info.fixedvars.value = fixedvalue.data();
    info.fixedvars.count = (int)fixed.size();
    info.fixedvars.capacity = (int)fixed.size();
  }

  ZOLTSchurMat Mat() {
    ZOLTSchurMat M;
    M.data = this;
    M.ops = &ops;
    M.info = &info;
    return M;
  }
  double At(int i, int j) const { return H[(i - 1) * m + (j - 1)]; }  // vector indices
  double R(int i) const { return rcol[i]; }

  std::vector<double> rcol;
};

#endif
