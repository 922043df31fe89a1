// Dense references for the matrix-kind tests: symmetric matrices held as
// full row-major arrays, converted to and from the packed layout of the
// block arrays (entry (i, j), i <= j, at j(j+1)/2 + i).
#ifndef KINDS_REFERENCE_H
#define KINDS_REFERENCE_H

#include <cmath>
#include <random>
#include <vector>

namespace kinds_ref {

inline int Packed(int i, int j) {
  int hi = i > j ? i : j, lo = i > j ? j : i;
  return hi * (hi + 1) / 2 + lo;
}

struct Dense {
  int n;
  std::vector<double> a;
  explicit Dense(int n_) : n(n_), a((size_t)n_ * n_, 0.0) {}
  double &operator()(int i, int j) { return a[(size_t)i * n + j]; }
  double operator()(int i, int j) const { return a[(size_t)i * n + j]; }
  // Adds value at (i, j) and at its mirror.
  void AddSym(int i, int j, double v) {
    (*this)(i, j) += v;
    if (i != j) (*this)(j, i) += v;
  }
  std::vector<double> ToPacked() const {
    std::vector<double> p((size_t)n * (n + 1) / 2);
    for (int j = 0; j < n; j++)
      for (int i = 0; i <= j; i++) p[Packed(i, j)] = (*this)(i, j);
    return p;
  }
  static Dense FromPacked(int n, const std::vector<double> &p) {
    Dense d(n);
    for (int j = 0; j < n; j++)
      for (int i = 0; i <= j; i++) {
        d(i, j) = p[Packed(i, j)];
        d(j, i) = p[Packed(i, j)];
      }
    return d;
  }
  double Trace(const Dense &x) const {
    double s = 0;
    for (size_t k = 0; k < a.size(); k++) s += a[k] * x.a[k];
    return s;
  }
  double Quad(const std::vector<double> &x) const {
    double s = 0;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) s += x[i] * (*this)(i, j) * x[j];
    return s;
  }
  std::vector<double> Mult(const std::vector<double> &x) const {
    std::vector<double> y(n, 0.0);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) y[i] += (*this)(i, j) * x[j];
    return y;
  }
  double FNorm2() const {
    double s = 0;
    for (double v : a) s += v * v;
    return s;
  }
  double MaxAbsDiff(const Dense &o) const {
    double m = 0;
    for (size_t k = 0; k < a.size(); k++) m = std::fmax(m, std::fabs(a[k] - o.a[k]));
    return m;
  }
};

inline std::vector<double> RandomVector(std::mt19937 &g, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (auto &x : v) x = u(g);
  return v;
}

inline Dense RandomSymmetric(std::mt19937 &g, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Dense d(n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j <= i; j++) d.AddSym(i, j, u(g));
  return d;
}

// The packed array of X with its diagonal at half weight, as the block passes
// X to the data matrices' inner product.
inline std::vector<double> HalvedDiagonal(const Dense &x) {
  std::vector<double> p = x.ToPacked();
  for (int i = 0; i < x.n; i++) p[Packed(i, i)] *= 0.5;
  return p;
}

}  // namespace kinds_ref

#endif
