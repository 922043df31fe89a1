/* The solution file of an SDPA problem, in the layout of CSDP's solution
 * files, so that tools reading those read ZOLT's (see sdpareader.h). */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sdpareader.h"

extern "C" void dpptrf_(const char *uplo, const int *n, double *ap, int *info);

namespace {

/* The dual slack Z = sum_i F_i x_i - F_0 with x = -y, block by block:
 * packed for semidefinite blocks, a vector for diagonal ones. */
std::vector<std::vector<double>> Slack(const SDPAProblem &p, const std::vector<double> &y) {
  const int nb = (int)p.blocksize.size();
  std::vector<std::vector<double>> Z(nb);
  for (int b = 0; b < nb; b++) {
    const long n = p.blocksize[b];
    Z[b].assign(n > 0 ? (size_t)(n * (n + 1) / 2) : (size_t)-n, 0.0);
  }
  for (const SDPAEntry &e : p.entries) {
    const double coef = e.mat == 0 ? -1.0 : -y[e.mat - 1];
    const size_t at = p.blocksize[e.blk] > 0 ? (size_t)e.j * (e.j + 1) / 2 + e.i : (size_t)e.i;
    Z[e.blk][at] += coef * e.value;
  }
  return Z;
}

/* The nonzero entries of a packed upper triangle (entry (i, j), i <= j, at
 * j(j+1)/2 + i), row by row. */
void WritePacked(FILE *f, int matrix, int block, int n, const std::vector<double> &packed) {
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) {
      const double v = packed[(size_t)j * (j + 1) / 2 + i];
      if (v != 0.0) std::fprintf(f, "%d %d %d %d %.17g\n", matrix, block, i + 1, j + 1, v);
    }
}

}  // namespace

int SDPAWriteSolution(const char *path, const SDPAProblem &p, const SDPASolverData &d, const std::vector<double> &y) {
  const int nb = (int)p.blocksize.size();
  const std::vector<std::vector<double>> Z = Slack(p, y);

  FILE *f = std::fopen(path, "w");
  if (!f) return 1;
  for (int i = 0; i < d.m; i++) std::fprintf(f, i ? " %.17g" : "%.17g", -y[i] + 0.0);
  std::fprintf(f, "\n");
  for (int matrix = 1; matrix <= 2; matrix++) {
    for (int b = 0; b < nb; b++) {
      const int n = p.blocksize[b];
      if (n > 0) {
        WritePacked(f, matrix, b + 1, n, matrix == 1 ? Z[b] : d.X[d.sdpblock[b]]);
        continue;
      }
      for (int i = 0; i < -n; i++) {
        const double v = matrix == 1 ? Z[b][i] : d.lpx[d.lpoffset[b] + i];
        if (v != 0.0) std::fprintf(f, "%d %d %d %d %.17g\n", matrix, b + 1, i + 1, i + 1, v);
      }
    }
  }
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  if (std::fclose(f) != 0 || failed) {
    if (failed) errno = saved;
    return 1;
  }
  return 0;
}

double SDPAStartShift(const SDPAProblem &p, const std::vector<double> &y) {
  const std::vector<std::vector<double>> Z = Slack(p, y);
  double shift = 0.0;
  std::vector<double> work;
  for (size_t b = 0; b < Z.size(); b++) {
    const int n = p.blocksize[b];
    double scale = 1.0;
    for (double v : Z[b]) scale = std::fmax(scale, std::fabs(v));
    /* A slack that overflowed has no finite shift (and the ladder below
     * would never pass an infinite scale). */
    if (!std::isfinite(scale)) return HUGE_VAL;
    /* The smallest shift of the ladder 0, 1e-12 scale, 1e-10 scale, ...
     * that makes the block positive definite. */
    for (double t = 0.0;; t = t == 0.0 ? 1e-12 * scale : 100.0 * t) {
      if (t > 1e30 * scale) return HUGE_VAL;
      bool definite = true;
      if (n < 0) {
        for (double v : Z[b]) definite = definite && v + t > 0.0;
      } else {
        work = Z[b];
        for (int i = 0; i < n; i++) work[(size_t)i * (i + 1) / 2 + i] += t;
        int info = 0;
        dpptrf_("U", &n, work.data(), &info);
        definite = info == 0;
      }
      if (definite) {
        shift = std::fmax(shift, t);
        break;
      }
    }
  }
  return shift;
}
