/*
 * Turns SDPA sparse text into a ZOLT solver, runs it and checks the answer against the parsed
 * entries. Parsing fills a plain problem struct; the build sorts its entries into packed SDP
 * blocks and the columns of one LP cone and hands the solver pointers into member arrays; the
 * solve then has X computed into those arrays. The residual and eigenvalue checks go back to the
 * problem's entries rather than to the arranged data, so a mistake in the build can show up as a
 * bad residual. Build, solve and check must run in that order, since the checks read index tables
 * and X values filled earlier.
 */
#include "sdpa_loader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "zoltblas.h"

namespace zolt_test {

namespace {

/* The numbers of a line, SDPA punctuation ",(){}" read as blanks. */
std::vector<double> line_numbers(std::string line) {
  // strtod would stop at a comma or brace, so "{1,2}" has to become " 1 2 " before the scan.
  for (char &ch : line)
    if (ch == ',' || ch == '(' || ch == ')' || ch == '{' || ch == '}') ch = ' ';
  std::vector<double> out;
  const char *p = line.c_str();
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\r') p++;
    if (!*p) break;
    char *end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) break; /* trailing text such as "=mdim" ends the line's numbers */
    out.push_back(v);
    p = end;
  }
  return out;
}

}  // namespace

// Works as a small state machine on a local problem that is moved out at the end, so a failed
// parse leaves *problem untouched. The error returns use the comma operator: set the message,
// yield false.
bool parse_sdpa(const std::string &text, SdpaProblem *problem, std::string *error) {
  std::istringstream in(text);
  std::string line;
  SdpaProblem p;
  int stage = 0; /* 0 m, 1 nblocks, 2 sizes, 3 c, 4 entries */
  int nblocks = 0;
  size_t lineno = 0;
  while (std::getline(in, line)) {
    lineno++;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    // After the first two stages a line opening with either mark holds no leading number and is
    // dropped by the empty check below.
    if (stage < 2 && (line[first] == '"' || line[first] == '*')) continue;
    std::vector<double> nums = line_numbers(line);
    if (nums.empty()) continue;
    if (stage == 0) {
      p.m = (int)nums[0];
      // Comparing the double with its truncated value rejects fractions: 3.5 becomes 3 and
      // differs.
      if (p.m < 1 || nums[0] != p.m) return *error = "bad number of variables", false;
      stage = 1;
    } else if (stage == 1) {
      nblocks = (int)nums[0];
      if (nblocks < 1 || nums[0] != nblocks) return *error = "bad number of blocks", false;
      stage = 2;
    } else if (stage == 2) {
      // Sizes may span lines, and numbers left over on the last size line already belong to c:
      // with two blocks, "3 -2 1.5" gives sizes 3 and -2 and c_1 = 1.5.
      for (double v : nums) {
        if ((int)p.block_sizes.size() < nblocks) {
          // Zero is refused because the sign decides between an SDP block and a diagonal one.
          if (v == 0 || v != (int)v) return *error = "bad block size", false;
          p.block_sizes.push_back((int)v);
        } else {
          p.c.push_back(v);
        }
      }
      if ((int)p.block_sizes.size() == nblocks) stage = 3;
    } else if (stage == 3) {
      for (double v : nums) p.c.push_back(v);
    } else {
      if (nums.size() < 5) return *error = "short entry line " + std::to_string(lineno), false;
      SdpaEntry e;
      e.mat = (int)nums[0];
      e.block = (int)nums[1] - 1;
      // Indices become 0-based and are swapped into the upper triangle: entry (3,1) is stored as i
      // = 0, j = 2, packed position 3.
      int i = (int)nums[2] - 1, j = (int)nums[3] - 1;
      e.i = std::min(i, j);
      e.j = std::max(i, j);
      e.value = nums[4];
      // The block range is tested before block_sizes is indexed with it. As i <= j, checking i
      // from below and j from above bounds both.
      if (e.mat < 0 || e.mat > p.m || e.block < 0 || e.block >= nblocks || e.i < 0 ||
          e.j >= std::abs(p.block_sizes[e.block]) || !std::isfinite(e.value))
        return *error = "bad entry on line " + std::to_string(lineno), false;
      if (p.block_sizes[e.block] < 0 && e.i != e.j)
        return *error = "off-diagonal entry in a diagonal block on line " + std::to_string(lineno), false;
      p.entries.push_back(e);
    }
    // Stands outside the stage chain so that an objective completed on the size line also counts;
    // otherwise the next line would be read as more objective values.
    if (stage == 3 && (int)p.c.size() >= p.m) {
      if ((int)p.c.size() > p.m) return *error = "too many objective values", false;
      stage = 4;
    }
  }
  // A file without entry lines passes, since stage 4 is reached once c is complete.
  if (stage < 4) return *error = "file ends before the data", false;
  *problem = std::move(p);
  return true;
}

bool read_sdpa_file(const std::string &path, SdpaProblem *problem, std::string *error) {
  std::ifstream f(path);
  if (!f) return *error = "cannot open " + path, false;
  std::stringstream ss;
  ss << f.rdbuf();
  return parse_sdpa(ss.str(), problem, error);
}

// Keeps a reference, so the problem must outlive this object.
SdpaSolver::SdpaSolver(const SdpaProblem &problem) : problem_(problem) {}

// Runs before the member arrays are released, so the solver's pointers into them are still valid
// here. A build that failed after ZOLTCreate is cleaned up too.
SdpaSolver::~SdpaSolver() {
  if (solver) ZOLTDestroy(solver);
}

// Call once per object: the LP row count and the LP index and value arrays are appended to, not
// reset.
int SdpaSolver::build(std::string *failed) {
  const SdpaProblem &p = problem_;
  int m = p.m, nb = (int)p.block_sizes.size();
// The text of the failing call becomes its name. The do/while form makes the macro one statement,
// which the if/else around the matrix calls relies on.
#define BUILD_CALL(call)                 \
  do {                                   \
    int info_ = (call);                  \
    if (info_) {                         \
      *failed = #call;                   \
      return info_;                      \
    }                                    \
  } while (0)

  sdp_index_.assign(nb, -1);
  lp_offset_.assign(nb, -1);
  // smax starts at 1 so that the reuse formula can divide by it when there are diagonal blocks
  // only.
  int nsdp = 0, smax = 1;
  // Sizes {3, -2, 4, -1} give SDP indices {0, -1, 1, -1}, LP offsets {-1, 0, -1, 2} and three LP
  // rows.
  for (int b = 0; b < nb; b++) {
    int s = p.block_sizes[b];
    if (s > 0) {
      sdp_index_[b] = nsdp++;
      smax = std::max(smax, s);
    } else {
      lp_offset_[b] = lp_rows_;
      lp_rows_ += -s;
    }
  }

  /* SDP data: per block and variable, the packed positions (summed duplicates). */
  blocks_.assign(nsdp, BlockData());
  std::vector<std::vector<std::map<int, double>>> sdpacc(nsdp, std::vector<std::map<int, double>>(m + 1));
  /* LP data: column k < m is y_{k+1}, column m the constant c = -F_0. */
  std::vector<std::map<int, double>> lpacc(m + 1);
  for (const SdpaEntry &e : p.entries) {
    int s = p.block_sizes[e.block];
    /* C = -F_0; variable numbering: 0 is C. */
    double v = (e.mat == 0) ? -e.value : e.value;
    if (s > 0) {
      sdpacc[sdp_index_[e.block]][e.mat][packed_index(e.i, e.j)] += v;
    } else {
      int col = (e.mat == 0) ? m : e.mat - 1;
      lpacc[col][lp_offset_[e.block] + e.i] += v;
    }
  }
  for (int b = 0; b < nb; b++) {
    int k = sdp_index_[b];
    if (k < 0) continue;
    BlockData &bd = blocks_[k];
    bd.n = p.block_sizes[b];
    bd.positions.resize(m + 1);
    bd.values.resize(m + 1);
    // The maps iterate in ascending order, so positions come out sorted and free of duplicates.
    for (int v = 0; v <= m; v++)
      for (auto &pv : sdpacc[k][v]) {
        bd.positions[v].push_back(pv.first);
        bd.values[v].push_back(pv.second);
      }
  }

  BUILD_CALL(ZOLTCreate(m, &solver));
  BUILD_CALL(ZOLTCreateSDPCone(solver, nsdp, &sdpcone));
  for (int i = 1; i <= m; i++) BUILD_CALL(ZOLTSetDualObjective(solver, i, p.c[i - 1]));

  // The solver receives pointers into these vectors, so they must not be resized once handed over.
  xarrays_.resize(nsdp);
  for (int k = 0; k < nsdp; k++) {
    BlockData &bd = blocks_[k];
    int n = bd.n, nn = n * (n + 1) / 2;
    xarrays_[k].assign(nn, 0.0);
    BUILD_CALL(SDPConeSetBlockSize(sdpcone, k, n));
    BUILD_CALL(SDPConeUsePackedFormat(sdpcone, k));
    BUILD_CALL(SDPConeSetXArray(sdpcone, k, n, xarrays_[k].data(), nn));
    int nnzmats = 0;
    for (int v = 1; v <= m; v++) nnzmats += bd.positions[v].empty() ? 0 : 1;
    BUILD_CALL(SDPConeSetSparsity(sdpcone, k, nnzmats));
    /* The gateway's order: A_1 ... A_m, then C. */
    for (int c = 0; c <= m; c++) {
      int v = (c < m) ? c + 1 : 0;
      int t = (int)bd.positions[v].size();
      if (t == 0) continue;
      std::vector<double> &vals = bd.values[v];
      // With all nn positions present, sorted values are the packed triangle itself and need no
      // index list. A 1 x 1 block takes the dense route, not the constant one.
      if (t == nn) {
        bool same = n > 1 && std::all_of(vals.begin(), vals.end(), [&](double x) { return x == vals[0]; });
        if (same) BUILD_CALL(SDPConeSetConstantMat(sdpcone, k, v, n, vals[0]));
        else BUILD_CALL(SDPConeSetADenseVecMat(sdpcone, k, v, n, 1.0, vals.data(), t));
      } else {
        BUILD_CALL(SDPConeSetASparseVecMat(sdpcone, k, v, n, 1.0, 0, bd.positions[v].data(), vals.data(), t));
      }
    }
  }

  if (lp_rows_ > 0) {
    // Column k occupies lp_colstart_[k] up to lp_colstart_[k + 1], so m + 1 columns need m + 2
    // starts.
    lp_colstart_.assign(1, 0);
    for (int col = 0; col <= m; col++) {
      for (auto &rv : lpacc[col]) {
        lp_rowidx_.push_back(rv.first);
        lp_values_.push_back(rv.second);
      }
      lp_colstart_.push_back((int)lp_rowidx_.size());
    }
    lp_x_.assign(lp_rows_, 0.0);
    BUILD_CALL(ZOLTCreateLPCone(solver, &lpcone));
    BUILD_CALL(LPConeSetData2(lpcone, lp_rows_, lp_colstart_.data(), lp_rowidx_.data(), lp_values_.data()));
    BUILD_CALL(LPConeSetXArray(lpcone, lp_x_.data(), lp_rows_));
  }

  /* The gateway's default reuse count and y-bounds. */
  int r = (m - 2) / smax;
  if (m < 50 && r == 0) r = 1;
  if (r >= 1) r = r + 1;
  r = r * r;
  if (m < 2000 && r > 10) r = 10;
  if (r > 12) r = 12;
  BUILD_CALL(ZOLTReuseMatrix(solver, r));
  double dnorm[3] = {0, 0, 0};
  BUILD_CALL(ZOLTGetDataNorms(solver, dnorm));
  if (dnorm[0] == 0.0) BUILD_CALL(ZOLTSetYBounds(solver, -1.0, 1.0));
#undef BUILD_CALL
  return 0;
}

// Stops at the first failing call and returns what was gathered so far. The time covers set-up,
// solve and X, not the queries.
SdpaSolveResult SdpaSolver::solve() {
  SdpaSolveResult res;
  auto t0 = std::chrono::steady_clock::now();
#define SOLVE_CALL(call)     \
  do {                       \
    int info_ = (call);      \
    if (info_) {             \
      res.code = info_;      \
      res.failed = #call;    \
      return res;            \
    }                        \
  } while (0)
  SOLVE_CALL(ZOLTSetUp(solver));
  SOLVE_CALL(ZOLTSolve(solver));
  SOLVE_CALL(ZOLTComputeX(solver));
  res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  SOLVE_CALL(ZOLTGetDObjective(solver, &res.dobj));
  SOLVE_CALL(ZOLTGetPObjective(solver, &res.pobj));
  SOLVE_CALL(ZOLTGetIts(solver, &res.iterations));
  SOLVE_CALL(ZOLTStopReason(solver, &res.reason));
  SOLVE_CALL(ZOLTGetSolutionType(solver, &res.soltype));
  SOLVE_CALL(ZOLTGetFinalErrors(solver, res.errors));
  res.y.assign(problem_.m, 0.0);
  SOLVE_CALL(ZOLTGetY(solver, res.y.data(), problem_.m));
#undef SOLVE_CALL
  return res;
}

std::vector<double> SdpaSolver::primal_residual() const {
  const SdpaProblem &p = problem_;
  std::vector<double> ax(p.m, 0.0);
  for (const SdpaEntry &e : p.entries) {
    if (e.mat == 0) continue;
    int s = p.block_sizes[e.block];
    double x;
    if (s > 0) {
      x = xarrays_[sdp_index_[e.block]][packed_index(e.i, e.j)];
      // One triangle is stored but A . X counts (i,j) and (j,i), so off-diagonal terms are
      // doubled.
      if (e.i != e.j) x *= 2.0;
    } else {
      x = lp_x_[lp_offset_[e.block] + e.i];
    }
    ax[e.mat - 1] += e.value * x;
  }
  for (int i = 0; i < p.m; i++) ax[i] -= p.c[i];
  return ax;
}

double packed_min_eigenvalue(const std::vector<double> &packed, int n) {
  if (n < 1) return 0.0;
  std::vector<double> a((size_t)n * n), w(n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++) a[(size_t)j * n + i] = a[(size_t)i * n + j] = packed[packed_index(i, j)];
  ffinteger nn = n, lwork = -1, info = 0;
  double wq = 0.0;
  // lwork = -1 only asks for the best workspace size, returned in wq; the second call does the
  // work.
  dsyev_("N", "U", &nn, a.data(), &nn, w.data(), &wq, &lwork, &info);
  lwork = (ffinteger)wq;
  std::vector<double> work(std::max<ffinteger>(lwork, 1));
  dsyev_("N", "U", &nn, a.data(), &nn, w.data(), work.data(), &lwork, &info);
  // dsyev returns eigenvalues in ascending order, so w[0] is the smallest. A failure gives minus
  // infinity, which cannot pass a lower-limit check.
  return info == 0 ? w[0] : -HUGE_VAL;
}

double SdpaSolver::min_x_eigenvalue() const {
  double lo = HUGE_VAL;
  for (size_t k = 0; k < blocks_.size(); k++) lo = std::min(lo, packed_min_eigenvalue(xarrays_[k], blocks_[k].n));
  for (double x : lp_x_) lo = std::min(lo, x);
  return lo;
}

// Rebuilds S entry by entry, so repeated entries add up as they do in the build. A diagonal row is
// its own eigenvalue.
double SdpaSolver::min_s_eigenvalue(const std::vector<double> &y) const {
  const SdpaProblem &p = problem_;
  std::vector<std::vector<double>> s(blocks_.size());
  for (size_t k = 0; k < blocks_.size(); k++) s[k].assign(blocks_[k].n * (blocks_[k].n + 1) / 2, 0.0);
  std::vector<double> lps(lp_rows_, 0.0);
  for (const SdpaEntry &e : p.entries) {
    /* S = C - sum y_i A_i = -F_0 - sum y_i F_i. */
    double coef = (e.mat == 0) ? -1.0 : -y[e.mat - 1];
    int b = e.block;
    if (p.block_sizes[b] > 0) s[sdp_index_[b]][packed_index(e.i, e.j)] += coef * e.value;
    else lps[lp_offset_[b] + e.i] += coef * e.value;
  }
  double lo = HUGE_VAL;
  for (size_t k = 0; k < blocks_.size(); k++) lo = std::min(lo, packed_min_eigenvalue(s[k], blocks_[k].n));
  for (double v : lps) lo = std::min(lo, v);
  return lo;
}

}  // namespace zolt_test
