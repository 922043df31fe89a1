/* A small reader of SDPA sparse files and a builder that turns such a
 * problem into a ZOLT solver, for the end-to-end tests.
 *
 * SDPA:  minimise c'x  subject to  F_1 x_1 + ... + F_m x_m - F_0 >= 0.
 * ZOLT:  maximise b'y  subject to  C - sum_i A_i y_i >= 0,
 * read with b = c, A_i = F_i, C = -F_0, so y = -x and the solver's objective
 * is the negative of the SDPA value.  Blocks of negative size are diagonal
 * and become rows of one LP cone. */
#ifndef ZOLT_TEST_SDPA_LOADER_H
#define ZOLT_TEST_SDPA_LOADER_H

#include <string>
#include <vector>

#include "zolt.h"

namespace zolt_test {

struct SdpaEntry {
  int mat;   /* 0 for F_0, 1 ... m */
  int block; /* 0-based */
  int i, j;  /* 0-based, i <= j */
  double value;
};

struct SdpaProblem {
  int m = 0;
  std::vector<int> block_sizes; /* negative: a diagonal block */
  std::vector<double> c;
  std::vector<SdpaEntry> entries;
};

/* Parses SDPA sparse text; false with a message in *error on bad input. */
bool parse_sdpa(const std::string &text, SdpaProblem *problem, std::string *error);
bool read_sdpa_file(const std::string &path, SdpaProblem *problem, std::string *error);

/* Results of one solve. */
struct SdpaSolveResult {
  int code = 0;        /* first failing call's code, 0 when everything ran */
  std::string failed;  /* name of that call */
  double dobj = 0.0, pobj = 0.0;
  int iterations = 0, reason = 0, soltype = 0;
  double errors[6] = {0, 0, 0, 0, 0, 0};
  double seconds = 0.0;
  std::vector<double> y;
};

/* The problem built into a solver.  Owns every array the solver refers to
 * (data, X arrays), so it must outlive the solver; the destructor destroys
 * the solver. */
class SdpaSolver {
 public:
  explicit SdpaSolver(const SdpaProblem &problem);
  ~SdpaSolver();
  SdpaSolver(const SdpaSolver &) = delete;
  SdpaSolver &operator=(const SdpaSolver &) = delete;

  /* Builds the cones with the gateway's defaults (reuse count, y-bounds when
   * C is zero); 0 or the code of the first failing call. */
  int build(std::string *failed);
  /* Set-up, solve and X. */
  SdpaSolveResult solve();

  /* A_i . X - b_i for i = 1 ... m from the computed X (SDP blocks and LP
   * rows), computed here from the file's data. */
  std::vector<double> primal_residual() const;
  /* Smallest eigenvalue over every SDP block's X and LP x. */
  double min_x_eigenvalue() const;
  /* Smallest eigenvalue over every block of S = C - sum A_i y_i at the final y. */
  double min_s_eigenvalue(const std::vector<double> &y) const;

  ZOLT solver = nullptr;
  SDPCone sdpcone = nullptr;
  LPCone lpcone = nullptr;

 private:
  struct BlockData {
    int n = 0;
    std::vector<std::vector<int>> positions; /* per variable 0 ... m */
    std::vector<std::vector<double>> values;
  };
  const SdpaProblem &problem_;
  std::vector<int> sdp_index_; /* file block -> SDP block, or -1 */
  std::vector<int> lp_offset_; /* file block -> first LP row, or -1 */
  std::vector<BlockData> blocks_;
  std::vector<std::vector<double>> xarrays_;
  int lp_rows_ = 0;
  std::vector<int> lp_colstart_, lp_rowidx_;
  std::vector<double> lp_values_, lp_x_;
};

/* Packed position of (i, j), i <= j. */
inline int packed_index(int i, int j) { return j * (j + 1) / 2 + i; }

/* Smallest eigenvalue of a symmetric matrix given as a packed triangle. */
double packed_min_eigenvalue(const std::vector<double> &packed, int n);

}  // namespace zolt_test

#endif
