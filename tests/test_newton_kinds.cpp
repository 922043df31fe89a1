// The semidefinite cone's Newton system on blocks of every storage kind:
// dense full S (order > 20), sparse S and sparse Delta S, diagonal S, dense
// packed S, and a block of order below 5, with data matrices of every kind
// (dense, sparse in all three factored forms, constant, identity, a variable
// given twice).  At an interior point the Schur rows, the r border, both
// gradient parts, the log-barrier, the matrix-free product and the step
// lengths of both point kinds are compared with dense computations and with
// finite differences of the cone's own barrier; the LP cone's Newton rows and
// gradient against finite differences of its barrier.
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "dense_schur_probe.h"
#include "identity.h"
#include "sdpcone.h"
#include "zolt_lpcone.h"
#include "zoltimpl.h"

namespace {

/* Symmetric n x n matrix, row-major. */
struct Sym {
  int n = 0;
  std::vector<double> a;
  Sym() = default;
  explicit Sym(int n_) : n(n_), a((size_t)n_ * n_, 0.0) {}
  double &operator()(int i, int j) { return a[(size_t)i * n + j]; }
  double operator()(int i, int j) const { return a[(size_t)i * n + j]; }
  void AddSym(int i, int j, double v) {
    (*this)(i, j) += v;
    if (i != j) (*this)(j, i) += v;
  }
};

Sym Mul(const Sym &x, const Sym &y) {
  int n = x.n;
  Sym z(n);
  for (int i = 0; i < n; i++)
    for (int k = 0; k < n; k++) {
      double xik = x(i, k);
      if (xik == 0.0) continue;
      for (int j = 0; j < n; j++) z(i, j) += xik * y(k, j);
    }
  return z;
}

double Dot(const Sym &x, const Sym &y) {
  double s = 0;
  for (size_t k = 0; k < x.a.size(); k++) s += x.a[k] * y.a[k];
  return s;
}

/* Cholesky factor (lower, row-major); false when not positive definite. */
bool Cholesky(const Sym &s, std::vector<double> *l) {
  int n = s.n;
  l->assign((size_t)n * n, 0.0);
  for (int j = 0; j < n; j++) {
    double d = s(j, j);
    for (int k = 0; k < j; k++) d -= (*l)[j * n + k] * (*l)[j * n + k];
    if (!(d > 0)) return false;
    d = std::sqrt(d);
    (*l)[j * n + j] = d;
    for (int i = j + 1; i < n; i++) {
      double t = s(i, j);
      for (int k = 0; k < j; k++) t -= (*l)[i * n + k] * (*l)[j * n + k];
      (*l)[i * n + j] = t / d;
    }
  }
  return true;
}

double LogDet(const Sym &s) {
  std::vector<double> l;
  EXPECT_TRUE(Cholesky(s, &l));
  double d = 0;
  for (int i = 0; i < s.n; i++) d += 2.0 * std::log(l[i * s.n + i]);
  return d;
}

Sym Inverse(const Sym &s) {
  int n = s.n;
  std::vector<double> l;
  EXPECT_TRUE(Cholesky(s, &l));
  Sym inv(n);
  for (int c = 0; c < n; c++) {
    std::vector<double> z(n, 0.0);
    for (int i = 0; i < n; i++) {
      double t = (i == c) ? 1.0 : 0.0;
      for (int k = 0; k < i; k++) t -= l[i * n + k] * z[k];
      z[i] = t / l[i * n + i];
    }
    for (int i = n - 1; i >= 0; i--) {
      double t = z[i];
      for (int k = i + 1; k < n; k++) t -= l[k * n + i] * z[k];
      z[i] = t / l[i * n + i];
    }
    for (int i = 0; i < n; i++) inv(i, c) = z[i];
  }
  return inv;
}

/* Largest t with s + t ds positive definite (bisection), capped at 1e6. */
double MaxStep(const Sym &s, const Sym &ds) {
  std::vector<double> l;
  auto pd = [&](double t) {
    Sym x = s;
    for (size_t k = 0; k < x.a.size(); k++) x.a[k] += t * ds.a[k];
    return Cholesky(x, &l);
  };
  if (pd(1e6)) return 1e6;
  double lo = 0, hi = 1e6;
  for (int it = 0; it < 200; it++) {
    double mid = 0.5 * (lo + hi);
    (pd(mid) ? lo : hi) = mid;
  }
  return lo;
}

int PackedIndex(int i, int j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }

/* One problem: m variables, five blocks of different storage kinds. */
struct KindsSdp {
  static constexpr int m = 9;
  static constexpr int nblocks = 5;
  const int order[nblocks] = {30, 40, 7, 12, 4};
  ZOLT zolt = nullptr;
  SDPCone cone = nullptr;
  std::vector<Sym> A[nblocks]; /* A[b][v], v = 0 ... m+1 */
  std::list<std::vector<int>> ints;
  std::list<std::vector<double>> dbls;
  std::mt19937 gen{20261222};

  double U() { return std::uniform_real_distribution<double>(-1.0, 1.0)(gen); }

  void Sparse(int b, int v, const std::vector<int> &rows, const std::vector<int> &cols,
              const std::vector<double> &vals, double alpha = 1.0, bool add = false) {
    std::vector<int> &pos = ints.emplace_back();
    std::vector<double> &val = dbls.emplace_back(vals);
    for (size_t k = 0; k < rows.size(); k++) {
      pos.push_back(PackedIndex(rows[k], cols[k]));
      A[b][v].AddSym(rows[k], cols[k], alpha * vals[k]);
    }
    int n = order[b];
    if (add)
      EXPECT_EQ(SDPConeAddASparseVecMat(cone, b, v, n, alpha, 0, pos.data(), val.data(), (int)pos.size()), 0);
    else
      EXPECT_EQ(SDPConeSetASparseVecMat(cone, b, v, n, alpha, 0, pos.data(), val.data(), (int)pos.size()), 0);
  }
  void Dense(int b, int v, double alpha, double diag) {
    int n = order[b];
    std::vector<double> &val = dbls.emplace_back((size_t)n * (n + 1) / 2);
    for (int j = 0; j < n; j++)
      for (int i = 0; i <= j; i++) {
        double x = U() + (i == j ? diag : 0.0);
        val[j * (j + 1) / 2 + i] = x;
        A[b][v].AddSym(i, j, alpha * x);
      }
    EXPECT_EQ(SDPConeSetADenseVecMat(cone, b, v, n, alpha, val.data(), (int)val.size()), 0);
  }
  void Constant(int b, int v, double c) {
    int n = order[b];
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) A[b][v](i, j) += c;
    EXPECT_EQ(SDPConeSetConstantMat(cone, b, v, n, c), 0);
  }
  void Identity(int b, int v, double d) {
    int n = order[b];
    for (int i = 0; i < n; i++) A[b][v](i, i) += d;
    ZOLTDataMatOps *ops = nullptr;
    void *data = nullptr;
    ASSERT_EQ(ZOLTSetIdentityP(n, d, &ops, &data), 0);
    ASSERT_EQ(SDPConeAddDataMatrix(cone, b, v, n, 'P', ops, data), 0);
  }

  KindsSdp() {
    EXPECT_EQ(ZOLTCreate(m, &zolt), 0);
    EXPECT_EQ(ZOLTCreateSDPCone(zolt, nblocks, &cone), 0);
    for (int b = 0; b < nblocks; b++) {
      A[b].assign(m + 2, Sym(order[b]));
      EXPECT_EQ(SDPConeUsePackedFormat(cone, b), 0);
    }

    /* Block 0, order 30, dense: S is the dense full pair. */
    {
      int n = order[0];
      Dense(0, 0, 1.0, 2.0 * n);                                     /* C */
      Dense(0, 1, 0.5, 0.0);                                         /* dense, full rank */
      Sparse(0, 2, {3}, {3}, {2.0});                                 /* rank 1, diagonal form */
      Sparse(0, 3, {5, 9}, {1, 2}, {1.5, -0.7});                     /* disjoint form */
      std::vector<int> r, c;                                         /* eigen form, 6 touched rows */
      std::vector<double> v;
      for (int i = 10; i < 16; i++)
        for (int j = 10; j <= i; j++) {
          r.push_back(i);
          c.push_back(j);
          v.push_back(U());
        }
      Sparse(0, 4, r, c, v, 2.0);
      Constant(0, 5, 0.3);
      Identity(0, 6, -0.8);
      Sparse(0, 7, {0, 1, 2, 3, 4}, {0, 0, 1, 2, 3}, {1.0, 0.4, -0.4, 0.9, 0.2}); /* a path: eigen form */
      Sparse(0, 7, {20}, {20}, {3.0}, 1.0, true);                     /* a second matrix of y_7 */
      Dense(0, 8, 1.0, 0.0);
      (void)n;
    }
    /* Block 1, order 40, tridiagonal pattern: sparse S and sparse Delta S. */
    {
      int n = order[1];
      std::vector<int> r, c;
      std::vector<double> v;
      for (int i = 0; i < n; i++) {
        r.push_back(i), c.push_back(i), v.push_back(4.0 + 0.1 * i);
        if (i > 0) r.push_back(i), c.push_back(i - 1), v.push_back(0.5 * U());
      }
      Sparse(1, 0, r, c, v);
      for (int var = 1; var <= m; var++) {
        std::vector<int> rr, cc;
        std::vector<double> vv;
        for (int t = 0; t < 4; t++) {
          int i = (7 * var + 5 * t) % n;
          int j = (t % 2 == 0 || i == 0) ? i : i - 1;
          rr.push_back(i), cc.push_back(j), vv.push_back(U());
        }
        if (var == 4 || var == 8) continue; /* variables without a matrix in this block */
        Sparse(1, var, rr, cc, vv);
      }
    }
    /* Block 2, order 7, diagonal data: diagonal S and Delta S. */
    {
      std::vector<int> d;
      std::vector<double> v;
      for (int i = 0; i < 7; i++) d.push_back(i), v.push_back(3.0 + i);
      Sparse(2, 0, d, d, v);
      Sparse(2, 1, {0, 3, 6}, {0, 3, 6}, {1.0, -1.0, 0.5});
      Sparse(2, 2, {2}, {2}, {1.0});
      Identity(2, 3, 0.5);
      Sparse(2, 9, {1, 4}, {1, 4}, {-0.3, 0.8});
    }
    /* Block 3, order 12: dense packed S, mixed kinds. */
    {
      Dense(3, 0, 1.0, 24.0);
      Dense(3, 2, 1.0, 0.0);
      Constant(3, 3, -0.2);
      Sparse(3, 5, {11, 2}, {0, 2}, {1.0, 0.5});
      Sparse(3, 6, {4, 5, 5}, {4, 4, 5}, {1.0, 2.0, -1.0});
      Identity(3, 9, 1.0);
    }
    /* Block 4, order 4: always the outer-product way. */
    {
      Dense(4, 0, 1.0, 8.0);
      Dense(4, 1, 1.0, 0.0);
      Sparse(4, 7, {3}, {1}, {1.0});
      Sparse(4, 9, {0, 1}, {0, 1}, {1.0, 1.0});
    }
    for (int b = 0; b < nblocks; b++)
      for (int i = 0; i < order[b]; i++) A[b][m + 1](i, i) = 1.0;
  }
  ~KindsSdp() {
    if (zolt) ZOLTDestroy(zolt);
  }
  KindsSdp(const KindsSdp &) = delete;
  KindsSdp &operator=(const KindsSdp &) = delete;

  /* S_b(y) = -sum_v y[v] A_v. */
  Sym S(int b, const std::vector<double> &y) const {
    Sym s(order[b]);
    for (int v = 0; v <= m + 1; v++)
      for (size_t k = 0; k < s.a.size(); k++) s.a[k] -= y[v] * A[b][v].a[k];
    return s;
  }
  ZOLTCone Entry() const {
    for (int k = 0; k < zolt->ncones; k++)
      if (zolt->cones[k].cone.data == (void *)cone) return zolt->cones[k].cone;
    ADD_FAILURE() << "SDP cone not registered";
    return ZOLTCone{nullptr, nullptr};
  }
};

struct Vec {
  std::vector<double> v;
  explicit Vec(std::vector<double> x) : v(std::move(x)) {}
  ZOLTVec z() { return ZOLTVec{(int)v.size(), v.data()}; }
};

class NewtonKinds : public testing::Test {
 protected:
  KindsSdp p;
  static constexpr int m = KindsSdp::m;
  ZOLTCone e{nullptr, nullptr};
  std::vector<double> y;

  void SetUp() override {
    ASSERT_EQ(ZOLTSetUp(p.zolt), 0);
    e = p.Entry();
    y.assign(m + 2, 0.0);
    y[0] = -1.0;
    std::mt19937 g(7);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    for (int i = 1; i <= m; i++) y[i] = u(g);
    y[m + 1] = -0.25; /* r = 0.25 */
    for (int b = 0; b < KindsSdp::nblocks; b++) {
      std::vector<double> l;
      ASSERT_TRUE(Cholesky(p.S(b, y), &l)) << "block " << b << " not interior";
    }
    Factor(y);
  }
  void Factor(std::vector<double> &at) {
    Vec yy(at);
    int psd = 0;
    ASSERT_EQ(e.ops->conecomputes(e.data, yy.z(), ZOLT_DUAL, &psd), 0);
    ASSERT_EQ(psd, 1);
    ASSERT_EQ(e.ops->coneinverts(e.data), 0);
  }
  /* mu sum_b A_i . S^-1 A_j S^-1 at y. */
  double Newton(const std::vector<Sym> &sinv, int i, int j, double mu) const {
    double h = 0;
    for (int b = 0; b < KindsSdp::nblocks; b++) {
      if (Dot(p.A[b][i], p.A[b][i]) == 0.0 || Dot(p.A[b][j], p.A[b][j]) == 0.0) continue;
      h += Dot(p.A[b][i], Mul(Mul(sinv[b], p.A[b][j]), sinv[b]));
    }
    return mu * h;
  }
  std::vector<Sym> Inverses(const std::vector<double> &at) const {
    std::vector<Sym> s;
    for (int b = 0; b < KindsSdp::nblocks; b++) s.push_back(Inverse(p.S(b, at)));
    return s;
  }
  double Barrier() {
    double lo = 0, lb = 0;
    EXPECT_EQ(e.ops->conelogdet(e.data, &lo, &lb), 0);
    EXPECT_EQ(lo, 0.0);
    return lb;
  }
};

TEST_F(NewtonKinds, EveryStorageKindIsExercised) {
  std::string names[KindsSdp::nblocks];
  for (int b = 0; b < KindsSdp::nblocks; b++) names[b] = p.cone->blocks[b].S.ops->name;
  EXPECT_EQ(names[0], "DENSE,SYMMETRIC U STORAGE");
  EXPECT_EQ(names[3], "DENSE,SYMMETRIC,PACKED STORAGE");
  EXPECT_EQ(names[4], "DENSE,SYMMETRIC,PACKED STORAGE");
  EXPECT_NE(names[1], names[0]);
  EXPECT_NE(names[1], names[3]);
  EXPECT_NE(names[2], names[0]);
  EXPECT_NE(names[2], names[1]);
  EXPECT_NE(names[2], names[3]);
  EXPECT_NE(std::string(p.cone->blocks[1].DS.ops->name), std::string(p.cone->blocks[0].DS.ops->name));
  EXPECT_NE(std::string(p.cone->blocks[2].DS.ops->name), std::string(p.cone->blocks[1].DS.ops->name));
}

TEST_F(NewtonKinds, LogBarrierMatchesDenseAndItsGradientIsRhs2) {
  double ref = 0;
  for (int b = 0; b < KindsSdp::nblocks; b++) ref += LogDet(p.S(b, y));
  double lb = Barrier();
  EXPECT_NEAR(lb, ref, 1e-11 * std::fabs(ref));

  /* rhs2 = -mu d(log det S)/dy, by central differences of the cone's own barrier. */
  const double mu = 0.6, h = 1e-5;
  Vec rhs1(std::vector<double>(m + 2, 0.0)), rhs2(std::vector<double>(m + 2, 0.0)), vrow(std::vector<double>(m + 2, 1.0));
  vrow.v[0] = 0.0;
  Factor(y);
  ASSERT_EQ(e.ops->conerhs(e.data, mu, vrow.z(), rhs1.z(), rhs2.z()), 0);
  for (int i = 1; i <= m + 1; i++) {
    std::vector<double> yp = y, ym = y;
    yp[i] += h;
    ym[i] -= h;
    Factor(yp);
    double fp = Barrier();
    Factor(ym);
    double fm = Barrier();
    double fd = -mu * (fp - fm) / (2 * h);
    EXPECT_NEAR(rhs2.v[i], fd, 1e-6 * (1 + std::fabs(fd))) << i;
    EXPECT_EQ(rhs1.v[i], 0.0);
  }
  Factor(y);
}

TEST_F(NewtonKinds, SchurRowsBorderAndGradientForBothMethods) {
  const double mu = 0.7;
  std::vector<Sym> sinv = Inverses(y);
  /* Estimates that send the rows of every block of order >= 5 through the
   * quadratic forms (1), through the assembled products (1e7), or the set-up value. */
  int setup[KindsSdp::nblocks];
  for (int b = 0; b < KindsSdp::nblocks; b++) setup[b] = p.cone->blocks[b].nnz_estimate;
  for (int estimate : {1, 10000000, -1}) {
    for (int b = 0; b < KindsSdp::nblocks; b++)
      p.cone->blocks[b].nnz_estimate = estimate < 0 ? setup[b] : estimate;
    DenseSchurProbe probe(m, -0.25);
    Vec rhs1(std::vector<double>(m + 2, 0.0)), rhs2(std::vector<double>(m + 2, 0.0));
    ASSERT_EQ(e.ops->conehessian(e.data, mu, probe.Mat(), rhs1.z(), rhs2.z()), 0);
    for (int i = 1; i <= m; i++) {
      for (int j = 1; j <= m; j++) {
        double ref = Newton(sinv, i, j, mu);
        EXPECT_NEAR(probe.At(i, j), ref, 1e-10 * (1 + std::fabs(ref))) << estimate << ": " << i << "," << j;
      }
    }
    for (int i = 1; i <= m + 1; i++) {
      double ref = Newton(sinv, i, m + 1, mu);
      EXPECT_NEAR(probe.R(i), ref, 1e-10 * (1 + std::fabs(ref))) << estimate << ": r " << i;
      double g = 0;
      for (int b = 0; b < KindsSdp::nblocks; b++) g += mu * Dot(p.A[b][i], sinv[b]);
      EXPECT_NEAR(rhs2.v[i], g, 1e-11 * (1 + std::fabs(g))) << estimate << ": gradient " << i;
      EXPECT_EQ(rhs1.v[i], 0.0);
    }
    EXPECT_EQ(rhs2.v[0], 0.0);
  }
  for (int b = 0; b < KindsSdp::nblocks; b++) p.cone->blocks[b].nnz_estimate = setup[b];
}

/* The solver's own Schur matrix asks for the lower triangle only, so the
 * number of wanted columns, and with it the method, changes from row to row. */
TEST_F(NewtonKinds, SolverSchurMatrixGetsTheSameRows) {
  const double mu = 1.1;
  std::vector<Sym> sinv = Inverses(y);
  ZOLTSchurMat M = p.zolt->M;
  Vec rhs1(std::vector<double>(m + 2, 0.0)), rhs2(std::vector<double>(m + 2, 0.0));
  Vec ej(std::vector<double>(m + 2, 0.0)), col(std::vector<double>(m + 2, 0.0));
  ASSERT_EQ(ZOLTSchurMatSetR(M, -0.25), 0);
  ASSERT_EQ(ZOLTSchurMatZeroEntries(M), 0);
  ZOLTVecZero(M.info->rcolumn);
  ASSERT_EQ(e.ops->conehessian(e.data, mu, M, rhs1.z(), rhs2.z()), 0);
  ASSERT_EQ(ZOLTSchurMatAssemble(M), 0);
  ASSERT_EQ(ZOLTSchurMatSetR(M, 0.0), 0);
  for (int j = 1; j <= m; j++) {
    std::fill(ej.v.begin(), ej.v.end(), 0.0);
    ej.v[j] = 1.0;
    ASSERT_EQ(ZOLTSchurMatMultiply(M, ej.z(), col.z()), 0);
    for (int i = 1; i <= m; i++) {
      double ref = Newton(sinv, i, j, mu);
      EXPECT_NEAR(col.v[i], ref, 1e-10 * (1 + std::fabs(ref))) << i << "," << j;
    }
  }
  for (int i = 1; i <= m + 1; i++) {
    double ref = Newton(sinv, i, m + 1, mu);
    EXPECT_NEAR(M.info->rcolumn.val[i], ref, 1e-10 * (1 + std::fabs(ref))) << "r " << i;
  }
}

/* The Hessian is the derivative of the gradient: central differences of rhs2. */
TEST_F(NewtonKinds, SchurMatrixIsTheDerivativeOfTheGradient) {
  const double mu = 1.0, h = 1e-5;
  DenseSchurProbe probe(m, -0.25);
  Vec rhs1(std::vector<double>(m + 2, 0.0)), rhs2(std::vector<double>(m + 2, 0.0));
  ASSERT_EQ(e.ops->conehessian(e.data, mu, probe.Mat(), rhs1.z(), rhs2.z()), 0);
  Vec vrow(std::vector<double>(m + 2, 1.0));
  vrow.v[0] = 0.0;
  for (int j = 1; j <= m + 1; j++) {
    std::vector<double> gp(m + 2, 0.0), gm(m + 2, 0.0), yp = y, ym = y;
    yp[j] += h;
    ym[j] -= h;
    Vec r1(std::vector<double>(m + 2, 0.0)), gpv(gp), gmv(gm);
    Factor(yp);
    ASSERT_EQ(e.ops->conerhs(e.data, mu, vrow.z(), r1.z(), gpv.z()), 0);
    Factor(ym);
    ASSERT_EQ(e.ops->conerhs(e.data, mu, vrow.z(), r1.z(), gmv.z()), 0);
    for (int i = 1; i <= m + 1; i++) {
      double fd = (gpv.v[i] - gmv.v[i]) / (2 * h);
      double got = (i <= m && j <= m) ? probe.At(i, j) : probe.R(i <= m ? i : j);
      EXPECT_NEAR(got, fd, 1e-6 * (1 + std::fabs(fd))) << i << "," << j;
    }
  }
  Factor(y);
}

TEST_F(NewtonKinds, MatrixFreeProductMatchesRows) {
  const double mu = 0.9;
  std::vector<Sym> sinv = Inverses(y);
  Vec vin(std::vector<double>(m + 2, 0.0)), vrow(std::vector<double>(m + 2, 1.0)),
      out(std::vector<double>(m + 2, 0.0));
  vrow.v[0] = 0.0;
  vrow.v[m + 1] = 0.0;
  vrow.v[3] = 0.5;
  for (int j = 1; j <= m + 1; j++) vin.v[j] = std::sin(1.0 + j);
  ASSERT_EQ(e.ops->conemultiplyadd(e.data, mu, vrow.z(), vin.z(), out.z()), 0);
  for (int i = 1; i <= m; i++) {
    double ref = 0;
    for (int j = 1; j <= m + 1; j++) ref += vrow.v[i] * Newton(sinv, i, j, mu) * vin.v[j];
    EXPECT_NEAR(out.v[i], ref, 1e-10 * (1 + std::fabs(ref))) << i;
  }
}

/* Step lengths at the dual point (S) and at a trial point (S2), including
 * after the trial factorisation has overwritten the inverse the pair shares.
 * With as many Lanczos iterations as the block order the bound is exact. */
TEST_F(NewtonKinds, StepLengthsOfBothPointKinds) {
  std::vector<double> dy(m + 2, 0.0), y2 = y;
  for (int i = 1; i <= m + 1; i++) dy[i] = std::cos(2.0 * i);
  for (int i = 1; i <= m; i++) y2[i] = 0.5 * y[i] - 0.05 * std::sin(3.0 * i);
  y2[m + 1] = -0.4;
  for (int b = 0; b < KindsSdp::nblocks; b++) {
    SDPBlock *blk = &p.cone->blocks[b];
    ASSERT_EQ(ZOLTLanczosSetMaxIterations(&blk->lanczos, blk->n), 0);
    ASSERT_EQ(ZOLTFastLanczosSetup(&blk->lanczos, blk->evec), 0);
  }
  auto reference = [&](const std::vector<double> &at) {
    double best = 1e20;
    for (int b = 0; b < KindsSdp::nblocks; b++) best = std::min(best, MaxStep(p.S(b, at), p.S(b, dy)));
    return best;
  };
  Vec dyv(dy), y2v(y2);
  double step = 0;
  double ref1 = reference(y);
  ASSERT_LT(ref1, 1e3);
  ASSERT_EQ(e.ops->conemaxstep(e.data, dyv.z(), ZOLT_DUAL, &step), 0);
  EXPECT_NEAR(step, ref1, 1e-6 * ref1);

  int psd = 0;
  ASSERT_EQ(e.ops->conecomputes(e.data, y2v.z(), ZOLT_PRIMAL, &psd), 0);
  ASSERT_EQ(psd, 1);
  double ref2 = reference(y2);
  ASSERT_GT(std::fabs(ref2 - ref1), 1e-3 * ref1);
  ASSERT_EQ(e.ops->conemaxstep(e.data, dyv.z(), ZOLT_PRIMAL, &step), 0);
  EXPECT_NEAR(step, ref2, 1e-6 * ref2);
  /* The dual factor is intact: the dual step and the log-barrier still describe y. */
  ASSERT_EQ(e.ops->conemaxstep(e.data, dyv.z(), ZOLT_DUAL, &step), 0);
  EXPECT_NEAR(step, ref1, 1e-6 * ref1);
  double lref = 0;
  for (int b = 0; b < KindsSdp::nblocks; b++) lref += LogDet(p.S(b, y));
  EXPECT_NEAR(Barrier(), lref, 1e-11 * std::fabs(lref));
  /* After inverting S again the rows describe y, not the trial point. */
  ASSERT_EQ(e.ops->coneinverts(e.data), 0);
  std::vector<Sym> sinv = Inverses(y);
  DenseSchurProbe probe(m, -0.25);
  Vec rhs1(std::vector<double>(m + 2, 0.0)), rhs2(std::vector<double>(m + 2, 0.0));
  ASSERT_EQ(e.ops->conehessian(e.data, 1.0, probe.Mat(), rhs1.z(), rhs2.z()), 0);
  for (int i = 1; i <= m; i++)
    for (int j = 1; j <= m; j++) {
      double ref = Newton(sinv, i, j, 1.0);
      EXPECT_NEAR(probe.At(i, j), ref, 1e-10 * (1 + std::fabs(ref))) << i << "," << j;
    }
}

/* With the default iteration limit (20 for these orders) the Lanczos bound
 * of the larger blocks is an estimate; it stays close to the true step. */
TEST_F(NewtonKinds, DefaultLanczosStepIsClose) {
  std::vector<double> dy(m + 2, 0.0);
  for (int i = 1; i <= m + 1; i++) dy[i] = std::cos(2.0 * i);
  Vec dyv(dy);
  for (int b = 0; b < KindsSdp::nblocks; b++) {
    double ref = MaxStep(p.S(b, y), p.S(b, dy));
    SDPBlock *blk = &p.cone->blocks[b];
    ASSERT_EQ(SDPConeComputeSS(p.cone, b, dyv.z(), blk->X), 0);
    ASSERT_EQ(ZOLTDSMatSetArray(blk->DS, blk->X), 0);
    double step = 0;
    ASSERT_EQ(ZOLTLanczosStepSize(&blk->lanczos, blk->evec, blk->svec, blk->S, blk->DS, &step), 0);
    EXPECT_GT(step, 0.9 * ref) << b;
    EXPECT_LT(step, 1.1 * ref) << b;
  }
}

/* The LP cone: its gradient is the derivative of its barrier and its rows
 * (with the r border) the derivative of its gradient. */
TEST(LPNewton, GradientAndRowsAreDerivativesOfTheBarrier) {
  constexpr int m = 3, n = 5;
  ZOLT zolt = nullptr;
  LPCone lp = nullptr;
  ASSERT_EQ(ZOLTCreate(m, &zolt), 0);
  ASSERT_EQ(ZOLTCreateLPCone(zolt, &lp), 0);
  /* Columns y_1, y_2, y_3, then c, in compressed form. */
  std::vector<int> colstart{0, 3, 5, 8, 13}, rows{0, 2, 4, 1, 3, 0, 1, 4, 0, 1, 2, 3, 4};
  std::vector<double> values{1.0, -2.0, 0.5, 1.5, -1.0, 0.7, 2.0, -0.3, 3.0, 4.0, 2.5, 3.5, 5.0};
  ASSERT_EQ(LPConeSetData2(lp, n, colstart.data(), rows.data(), values.data()), 0);
  ASSERT_EQ(LPConeScaleBarrier(lp, 1.5), 0);
  ZOLTCone e = zolt->cones[zolt->ncones - 1].cone;
  std::vector<double> y{-1.0, 0.2, -0.1, 0.3, -0.4};
  Vec yv(y);
  ASSERT_EQ(e.ops->conesetup(e.data, yv.z()), 0);
  auto factor = [&](std::vector<double> at) {
    Vec a(at);
    int psd = 0;
    EXPECT_EQ(e.ops->conecomputes(e.data, a.z(), ZOLT_DUAL, &psd), 0);
    EXPECT_EQ(psd, 1);
  };
  auto barrier = [&]() {
    double first = 1, second = 0;
    EXPECT_EQ(e.ops->conelogdet(e.data, &first, &second), 0);
    EXPECT_EQ(first, 0.0);
    return second;
  };
  const double mu = 0.8, h = 1e-6;
  factor(y);
  DenseSchurProbe probe(m, -0.4);
  Vec rhs1(std::vector<double>(m + 2, 0.0)), rhs2(std::vector<double>(m + 2, 0.0));
  ASSERT_EQ(e.ops->conehessian(e.data, mu, probe.Mat(), rhs1.z(), rhs2.z()), 0);
  Vec vrow(std::vector<double>(m + 2, 1.0));
  vrow.v[0] = 0.0;
  for (int j = 1; j <= m + 1; j++) {
    std::vector<double> yp = y, ym = y;
    yp[j] += h;
    ym[j] -= h;
    factor(yp);
    double fp = barrier();
    Vec r1(std::vector<double>(m + 2, 0.0)), gp(std::vector<double>(m + 2, 0.0)), gm(std::vector<double>(m + 2, 0.0));
    ASSERT_EQ(e.ops->conerhs(e.data, mu, vrow.z(), r1.z(), gp.z()), 0);
    factor(ym);
    double fm = barrier();
    ASSERT_EQ(e.ops->conerhs(e.data, mu, vrow.z(), r1.z(), gm.z()), 0);
    double fd = -mu * (fp - fm) / (2 * h);
    EXPECT_NEAR(rhs2.v[j], fd, 1e-7 * (1 + std::fabs(fd))) << "gradient " << j;
    for (int i = 1; i <= m + 1; i++) {
      double d = (gp.v[i] - gm.v[i]) / (2 * h);
      double got = (i <= m && j <= m) ? probe.At(i, j) : probe.R(i <= m ? i : j);
      EXPECT_NEAR(got, d, 1e-6 * (1 + std::fabs(d))) << i << "," << j;
    }
  }
  EXPECT_EQ(ZOLTDestroy(zolt), 0);
}

}  // namespace
