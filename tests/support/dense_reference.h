/* Dense references for the Newton-system tests: Gaussian elimination and
 * random symmetric positive definite matrices. */
#ifndef DENSE_REFERENCE_H
#define DENSE_REFERENCE_H

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace zolt_test {

using Dense = std::vector<std::vector<double>>;

/* Solves K x = b by Gaussian elimination with partial pivoting. */
inline std::vector<double> gauss_solve(Dense K, std::vector<double> b) {
  int n = (int)b.size();
  for (int c = 0; c < n; c++) {
    int piv = c;
    for (int r = c + 1; r < n; r++)
      if (std::fabs(K[r][c]) > std::fabs(K[piv][c])) piv = r;
    std::swap(K[c], K[piv]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < n; r++) {
      double f = K[r][c] / K[c][c];
      for (int k = c; k < n; k++) K[r][k] -= f * K[c][k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; r--) {
    double s = b[r];
    for (int k = r + 1; k < n; k++) s -= K[r][k] * x[k];
    x[r] = s / K[r][r];
  }
  return x;
}

/* A random symmetric positive definite matrix of order n: B B' + n I. */
inline Dense random_spd(int n, std::mt19937 &gen) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense B(n, std::vector<double>(n)), K(n, std::vector<double>(n, 0.0));
  for (auto &row : B)
    for (auto &e : row) e = u(gen);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      for (int k = 0; k < n; k++) K[i][j] += B[i][k] * B[j][k];
      if (i == j) K[i][j] += n;
    }
  return K;
}

}  // namespace zolt_test

#endif
