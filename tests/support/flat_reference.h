/* Dense references over flat row-major n x n arrays for the dense matrix
 * kinds' tests: random symmetric and positive definite matrices, packing,
 * products, a Gauss-Jordan inverse with its log-determinant. */
#ifndef FLAT_REFERENCE_H
#define FLAT_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace flat_ref {

using Dense = std::vector<double>;  // n x n, row-major, symmetric

inline Dense RandomSymmetric(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense a(n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j <= i; j++) a[i * n + j] = a[j * n + i] = u(gen);
  return a;
}

// B B' + n I: well conditioned, positive definite, with scale differences.
inline Dense RandomSPD(int n, unsigned seed) {
  Dense b = RandomSymmetric(n, seed), s(n * n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      for (int k = 0; k < n; k++) s[i * n + j] += b[i * n + k] * b[j * n + k];
      if (i == j) s[i * n + j] += n * (1.0 + i);
    }
  return s;
}

inline Dense Pack(const Dense &a, int n) {
  Dense p(n * (n + 1) / 2);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++) p[j * (j + 1) / 2 + i] = a[i * n + j];
  return p;
}

inline Dense Unpack(const double *p, int n) {
  Dense a(n * n);
  for (int j = 0; j < n; j++)
    for (int i = 0; i <= j; i++) a[i * n + j] = a[j * n + i] = p[j * (j + 1) / 2 + i];
  return a;
}

inline std::vector<double> MatVec(const Dense &a, const std::vector<double> &x) {
  int n = (int)x.size();
  std::vector<double> y(n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) y[i] += a[i * n + j] * x[j];
  return y;
}

// Gauss-Jordan inverse and log-determinant of a positive definite matrix.
inline Dense Inverse(Dense a, int n, double *logdet) {
  Dense inv(n * n, 0.0);
  for (int i = 0; i < n; i++) inv[i * n + i] = 1.0;
  double ld = 0.0;
  for (int c = 0; c < n; c++) {
    double p = a[c * n + c];
    ld += std::log(p);
    for (int j = 0; j < n; j++) {
      a[c * n + j] /= p;
      inv[c * n + j] /= p;
    }
    for (int r = 0; r < n; r++) {
      if (r == c) continue;
      double f = a[r * n + c];
      for (int j = 0; j < n; j++) {
        a[r * n + j] -= f * a[c * n + j];
        inv[r * n + j] -= f * inv[c * n + j];
      }
    }
  }
  if (logdet) *logdet = ld;
  return inv;
}

inline std::vector<double> RandomVec(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto &x : v) x = u(gen);
  return v;
}

inline double MaxDiff(const double *a, const double *b, int n) {
  double m = 0.0;
  for (int i = 0; i < n; i++) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

}  // namespace flat_ref

#endif
