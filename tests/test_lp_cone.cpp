// LP cone operations against dense references: slack, barrier value, step
// bound, Newton rows and border, gradients, matrix-free product, X, data
// norms and sparsity; then bad data and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dense_schur_probe.h"
#include "sdpvec.h"
#include "zolt_lpcone.h"
#include "zolt_solver.h"
#include "zoltcone.h"
#include "zoltimpl.h"
#include "zoltlp.h"

namespace {

using Vec = std::vector<double>;

// The result points into v and copies nothing, so v must outlive it and must not be resized
// meanwhile; what the cone writes lands in v. The non-const reference rejects temporaries, which
// is why the tests name their vectors first.
ZOLTVec V(Vec &v) {
  ZOLTVec z;
  z.dim = (int)v.size();
  z.val = v.data();
  return z;
}

// Four inequalities on three variables.  y_1 and y_2 share no inequality.
constexpr int kN = 4, kM = 3;
// Rows are inequalities and columns are variables. y_1 appears in rows 0 and 2, y_2 in row 1, y_3
// in rows 0 and 3, so the only coupling between different variables is y_1 with y_3 through row 0.
const double kA[kN][kM] = {{1, 0, 2}, {0, -1, 0}, {3, 0, 0}, {0, 0, -1}};
const double kC[kN] = {2, 1, 3, 1.5};

// The same data in compressed columns: y_1, y_2, y_3, then c.
struct Csc {
  std::vector<int> colstart, rows;
  Vec values;
};

// Builds the columns with c last, as LPConeSetData2 expects, or with c first for LPConeSetData.
// Zeros are dropped and j = -1 stands for c. With c last colstart is 0, 2, 3, 5, 9; with c first
// it is 0, 4, 6, 7, 9.
Csc MakeCsc(bool cfirst) {
  Csc d;
  d.colstart.push_back(0);
  auto addcol = [&](int j) {
    for (int k = 0; k < kN; k++) {
      double v = j < 0 ? kC[k] : kA[k][j];
      if (v != 0.0) {
        d.rows.push_back(k);
        d.values.push_back(v);
      }
    }
    d.colstart.push_back((int)d.rows.size());
  };
  if (cfirst) addcol(-1);
  for (int j = 0; j < kM; j++) addcol(j);
  if (!cfirst) addcol(-1);
  return d;
}

// Dense reference: slack of a vector of length m + 2 and the columns a(i).
Vec RefSlack(const Vec &v) {
  // Computes s = -(v_0 c + A v + v_{m+1}). There is no constant term, so the same function turns a
  // direction dy into the slack change ds. At PointY the slacks are 1.8, 1.3, 3.2 and 2.3.
  Vec s(kN);
  for (int k = 0; k < kN; k++) {
    double t = v[0] * kC[k] + v[kM + 1];
    for (int j = 0; j < kM; j++) t += kA[k][j] * v[j + 1];
    s[k] = -t;
  }
  return s;
}
// Index 0 is c, 1 to kM are the variables, and kM + 1 is the column of ones that belongs to r.
double Col(int i, int k) { return i == 0 ? kC[k] : (i == kM + 1 ? 1.0 : kA[k][i - 1]); }
// Sums a_i a_j mu / s^2 over the inequalities. A barrier weight is not applied here: the caller
// passes mu already multiplied by it.
double RefH(const Vec &s, double mu, int i, int j) {
  double t = 0.0;
  for (int k = 0; k < kN; k++) t += Col(i, k) * Col(j, k) * mu / (s[k] * s[k]);
  return t;
}
double RefG(const Vec &s, double mu, int i) {
  double t = 0.0;
  for (int k = 0; k < kN; k++) t += Col(i, k) * mu / s[k];
  return t;
}

// y = (0.1, -0.2, 0.3) with C scale 1 (y_0 = -1) and r = 0.5 (y_{m+1} = -r).
Vec PointY() { return {-1.0, 0.1, -0.2, 0.3, -0.5}; }

class LPConeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count is taken before the solver exists, so TearDown can require that everything
    // allocated after this point has been released.
    live0 = ZOLTHostLiveBlocks();
    ASSERT_EQ(ZOLTCreate(kM, &zolt), 0);
    ASSERT_EQ(ZOLTCreateLPCone(zolt, &lp), 0);
    data = MakeCsc(false);
  }
  void TearDown() override {
    ZOLTHostFailAllocation(0);
    // The cones are never destroyed one by one; destroying the solver must release them as well,
    // or the block count below does not return to live0.
    EXPECT_EQ(ZOLTDestroy(zolt), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0) << "memory leak";
  }
  // Picks the cone added last. Once a test adds a second cone, this no longer refers to lp.
  ZOLTCone Cone() { return zolt->cones[zolt->ncones - 1].cone; }
  // Sets the data, sizes the cone and computes the dual slack at y.
  void Prepare(const Vec &yin) {
    // The order matters: the data fixes the number of inequalities, set-up sizes the cone for it,
    // and only then can a slack be computed.
    ASSERT_EQ(LPConeSetData2(lp, kN, data.colstart.data(), data.rows.data(), data.values.data()), 0);
    // The point is kept so that the tests can build their reference slack from the same y.
    y = yin;
    ASSERT_EQ(ZOLTConeSetUp(Cone(), V(y)), 0);
    int psd = -1;
    ASSERT_EQ(ZOLTConeComputeS(Cone(), V(y), ZOLT_DUAL, &psd), 0);
    ASSERT_EQ(psd, 1);
  }

  long live0 = 0;
  ZOLT zolt = nullptr;
  LPCone lp = nullptr;
  Csc data;
  Vec y;
};

TEST_F(LPConeTest, SlackBarrierAndDimensionMatchDenseReference) {
  Prepare(PointY());
  Vec sref = RefSlack(y);
  double *s = nullptr;
  int n = 0;
  ASSERT_EQ(LPConeGetSArray(lp, &s, &n), 0);
  ASSERT_EQ(n, kN);
  double logref = 0.0;
  for (int k = 0; k < kN; k++) {
    EXPECT_NEAR(s[k], sref[k], 1e-14);
    logref += std::log(sref[k]);
  }
  // Starting at -1 shows that the call really writes the 0 expected in first.
  double first = -1, logdet = 0;
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(Cone(), &first, &logdet), 0);
  EXPECT_EQ(first, 0.0);
  EXPECT_NEAR(logdet, logref, 1e-14);

  double dim = 0;
  ASSERT_EQ(ZOLTConeGetDimension(Cone(), &dim), 0);
  EXPECT_EQ(dim, 4.0);
  // A barrier weight scales the barrier value and the dimension; the
  // public dimension is truncated, the number of inequalities is not.
  ASSERT_EQ(LPConeScaleBarrier(lp, 1.3), 0);
  // With weight 1.3 the dimension becomes 4 * 1.3 = 5.2, which the integer query below cuts to 5.
  ASSERT_EQ(ZOLTConeComputeLogSDeterminant(Cone(), &first, &logdet), 0);
  EXPECT_NEAR(logdet, 1.3 * logref, 1e-14);
  int idim = 0, nin = 0;
  ASSERT_EQ(LPConeGetDimension(lp, &idim), 0);
  ASSERT_EQ(LPConeGetNumberOfInequalities(lp, &nin), 0);
  EXPECT_EQ(idim, 5);
  EXPECT_EQ(nin, 4);
  // Non-positive weights are ignored.
  ASSERT_EQ(LPConeScaleBarrier(lp, 0.0), 0);
  ASSERT_EQ(LPConeScaleBarrier(lp, -2.0), 0);
  ASSERT_EQ(ZOLTConeGetDimension(Cone(), &dim), 0);
  EXPECT_NEAR(dim, 5.2, 1e-14);
}

TEST_F(LPConeTest, PositivityTestRejectsNonPositiveAndNaNSlacks) {
  Prepare(PointY());
  struct Case {
    Vec y;
    int psd;
  } cases[] = {
      {{-1.0, 0.0, 0.0, 0.0, 0.0}, 1},     // s = c > 0
      {{-1.0, 2.0, 0.0, 0.0, 0.0}, 0},     // s_2 = 3 - 6 < 0
      {{-1.0, 0.0, -1.0, 0.0, 0.0}, 0},    // s_1 = 1 - 1 = 0: not strictly positive
      {{-1.0, std::nan(""), 0.0, 0.0, 0.0}, 0},
  };
  for (auto &cs : cases) {
    int psd = -1;
    // An infeasible point is a normal answer: the call returns 0 and reports it through psd. Only
    // misuse, such as the short vector below, gives a non-zero code.
    ASSERT_EQ(ZOLTConeComputeS(Cone(), V(cs.y), ZOLT_PRIMAL, &psd), 0);
    EXPECT_EQ(psd, cs.psd) << cs.y[1] << " " << cs.y[2];
  }
  // The tested points went to ts; the dual slack is still the one at y.
  double *s = nullptr;
  int n = 0;
  LPConeGetSArray(lp, &s, &n);
  Vec sref = RefSlack(y);
  for (int k = 0; k < kN; k++) EXPECT_NEAR(s[k], sref[k], 1e-14);
  // A vector of the wrong length is an error, not a read past its end.
  Vec shortv = {1.0, 2.0};
  int psd = -1;
  EXPECT_NE(ZOLTConeComputeS(Cone(), V(shortv), ZOLT_DUAL, &psd), 0);
}

TEST_F(LPConeTest, MaxStepMatchesRatioTestForBothPointKinds) {
  Prepare(PointY());
  Vec yp = {-1.0, 0.0, 0.0, 0.0, -0.1};
  int psd = 0;
  ASSERT_EQ(ZOLTConeComputeS(Cone(), V(yp), ZOLT_PRIMAL, &psd), 0);
  ASSERT_EQ(psd, 1);
  // In the second direction the binding slack depends on the base point: from y slack 1 binds at
  // 1.3 / 0.2 = 6.5, from yp slack 3 binds at 1.6 / 0.3 = 5.33. In the third direction each slack
  // grows by 1, so the step stays at 1e200.
  Vec dys[] = {{0.0, 1.0, -0.5, 2.0, 0.3}, {0.2, -1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0, -1.0}};
  for (auto &dy : dys) {
    Vec ds = RefSlack(dy);
    for (int kind : {ZOLT_DUAL, ZOLT_PRIMAL}) {
      Vec base = RefSlack(kind == ZOLT_DUAL ? y : yp);
      double ref = 1e200;
      for (int k = 0; k < kN; k++)
        if (ds[k] < 0) ref = std::min(ref, -base[k] / ds[k]);
      // The value passed in is not a cap: a cone with data must overwrite the -1.
      double step = -1.0;
      ASSERT_EQ(Cone().ops->conemaxstep(Cone().data, V(dy), kind, &step), 0);
      if (ref == 1e200) {
        EXPECT_EQ(step, 1e200);
      } else {
        EXPECT_NEAR(step, ref, 1e-13 * ref);
        // The step lands on the boundary: one slack becomes zero.
        Vec moved(kM + 2);
        const Vec &p = kind == ZOLT_DUAL ? y : yp;
        for (int i = 0; i < kM + 2; i++) moved[i] = p[i] + step * dy[i];
        Vec sm = RefSlack(moved);
        double mn = *std::min_element(sm.begin(), sm.end());
        EXPECT_NEAR(mn, 0.0, 1e-12);
      }
    }
  }
}

struct HessianCase {
  const char *name;
  // A non-zero value makes the cone fill the border for r; with zero the border, its corner and
  // the last gradient entry must all stay zero.
  double rvalue;
  // A fixed variable must lose its row, its column, its border entry and its gradient entry.
  int fixedvar;  // 0: none
};

TEST_F(LPConeTest, HessianRowsBorderAndGradientMatchDenseReference) {
  Prepare(PointY());
  Vec sref = RefSlack(y);
  const HessianCase cases[] = {{"with r", -0.5, 0}, {"without r", 0.0, 0}, {"fixed y_2", -0.5, 2}};
  for (const auto &hc : cases) {
    SCOPED_TRACE(hc.name);
    for (double weight : {1.0, 2.5}) {
      // A new weight replaces the old one and does not compound. If 2.5 were multiplied in, the
      // references of the following cases would no longer match.
      ASSERT_EQ(LPConeScaleBarrier(lp, weight), 0);
      const double mu = 0.7, mup = weight * mu;
      // A fresh probe for each run starts without entries from the previous weight or case.
      DenseSchurProbe probe(kM, hc.rvalue);
      if (hc.fixedvar) probe.Fix(hc.fixedvar, 0.0);
      Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.0);
      ASSERT_EQ(ZOLTConeComputeHessian(Cone(), mu, probe.Mat(), V(rhs1), V(rhs2)), 0);
      auto active = [&](int i) { return i != hc.fixedvar; };
      for (int i = 1; i <= kM; i++) {
        for (int j = 1; j <= kM; j++) {
          double ref = (active(i) && active(j)) ? RefH(sref, mup, i, j) : 0.0;
          EXPECT_NEAR(probe.At(i, j), ref, 1e-12) << i << "," << j;
        }
        double bref = (hc.rvalue != 0.0 && active(i)) ? RefH(sref, mup, i, kM + 1) : 0.0;
        EXPECT_NEAR(probe.R(i), bref, 1e-12) << "border " << i;
        double gref = active(i) ? RefG(sref, mup, i) : 0.0;
        EXPECT_NEAR(rhs2[i], gref, 1e-12) << "gradient " << i;
        // The barrier gradient goes to rhs2 alone; this cone adds nothing to rhs1.
        EXPECT_EQ(rhs1[i], 0.0);
      }
      // Entry 0 belongs to c and must stay untouched, although RefG would give a non-zero value
      // there.
      EXPECT_EQ(rhs2[0], 0.0);
      EXPECT_NEAR(probe.R(kM + 1), hc.rvalue != 0.0 ? RefH(sref, mup, kM + 1, kM + 1) : 0.0, 1e-12);
      EXPECT_NEAR(rhs2[kM + 1], hc.rvalue != 0.0 ? RefG(sref, mup, kM + 1) : 0.0, 1e-12);
      // y_1 and y_2 share no inequality: no coupling entry.
      EXPECT_EQ(probe.At(1, 2), 0.0);
    }
    LPConeScaleBarrier(lp, 1.0);
  }
}

TEST_F(LPConeTest, GradientAndMatrixFreeProductHonourRowScaling) {
  Prepare(PointY());
  Vec sref = RefSlack(y);
  const double mu = 0.3;
  // The scaling acts on output rows only. vin[2] = -1.2 still enters row kM + 1 although vrow[2]
  // is 0, so the reference sums over all j without scaling the input.
  Vec vrow = {0.0, 1.0, 0.0, 1.0, 1.0};
  // Starting rhs2 at 0.25 and vout at 1 shows that both calls add to the vector and do not
  // overwrite it.
  Vec rhs1(kM + 2, 0.0), rhs2(kM + 2, 0.25);
  ASSERT_EQ(ZOLTConeComputeRHS(Cone(), mu, V(vrow), V(rhs1), V(rhs2)), 0);
  Vec vin = {0.0, 0.4, -1.2, 0.7, 0.9};
  Vec vout(kM + 2, 1.0);
  ASSERT_EQ(ZOLTConeMultiplyAdd(Cone(), mu, V(vrow), V(vin), V(vout)), 0);
  for (int i = 0; i < kM + 2; i++) {
    EXPECT_NEAR(rhs2[i], 0.25 + vrow[i] * RefG(sref, mu, i), 1e-12) << i;
    EXPECT_EQ(rhs1[i], 0.0);
    double hv = 0.0;
    for (int j = 0; j < kM + 2; j++) hv += RefH(sref, mu, i, j) * vin[j];
    // Same sign as the assembled Hessian.
    EXPECT_NEAR(vout[i], 1.0 + vrow[i] * hv, 1e-12) << i;
  }
}

TEST_F(LPConeTest, PrimalValuesImageTraceAndOutputArray) {
  Prepare(PointY());
  Vec xout(kN, -7.0);
  // The array is registered before X is computed, and ZOLTConeComputeX then fills it. The -7 marks
  // entries that were never written.
  ASSERT_EQ(LPConeSetXArray(lp, xout.data(), kN), 0);
  Vec yx = {-1.0, 0.05, 0.1, -0.1, -0.2};
  Vec dy = {0.0, -3.0, 0.0, 0.0, 0.1};  // large enough to clip x_0 and x_2 to 0
  const double mu = 0.7;
  Vec ts = RefSlack(yx), ds = RefSlack(dy), xref(kN);
  int clipped = 0;
  for (int k = 0; k < kN; k++) {
    // This is the tangent of mu / s, clipped at zero. For k = 0, ts = 2.35 and ds = 2.9 give 0.7 *
    // (0.4255 - 0.5251), about -0.07, so x_0 becomes 0.
    double v = mu * (1.0 / ts[k] - ds[k] / (ts[k] * ts[k]));
    if (v < 0) clipped++;
    xref[k] = v < 0 ? 0.0 : v;
  }
  ASSERT_GT(clipped, 0) << "fixture should exercise the clipping";
  ASSERT_LT(clipped, kN);
  // AX and trace start non-zero because the cone must add its share to what other cones may have
  // left there.
  Vec AX(kM + 2, 0.5);
  double trace = 1.0;
  ASSERT_EQ(ZOLTConeComputeX(Cone(), mu, V(yx), V(dy), V(AX), &trace), 0);
  double tref = 1.0;
  for (int k = 0; k < kN; k++) {
    EXPECT_NEAR(xout[k], xref[k], 1e-13);
    tref += ts[k] * xref[k];
  }
  EXPECT_NEAR(trace, tref, 1e-12);
  for (int i = 0; i < kM + 2; i++) {
    double t = 0.5;
    // Entry 0 collects c'x and the last entry the plain sum of x. Both use the clipped values, as
    // the trace does.
    for (int k = 0; k < kN; k++) t += Col(i, k) * xref[k];
    EXPECT_NEAR(AX[i], t, 1e-12) << i;
  }
  double *x = nullptr;
  int n = 0;
  ASSERT_EQ(LPConeGetXArray(lp, &x, &n), 0);
  ASSERT_EQ(n, kN);
  for (int k = 0; k < kN; k++) EXPECT_EQ(x[k], xout[k]);
  // The dual slack survives the computation of X.
  double *s = nullptr;
  LPConeGetSArray(lp, &s, &n);
  Vec sref = RefSlack(y);
  for (int k = 0; k < kN; k++) EXPECT_NEAR(s[k], sref[k], 1e-14);
}

TEST_F(LPConeTest, OutputArrayOfWrongLengthIsNotUsed) {
  Prepare(PointY());
  Vec xout(kN + 1, -7.0);
  // The length is not checked against the cone here, so the call succeeds. The mismatch takes
  // effect in ZOLTConeComputeX, which still succeeds but leaves the array alone.
  ASSERT_EQ(LPConeSetXArray(lp, xout.data(), kN + 1), 0);
  Vec AX(kM + 2, 0.0), dy(kM + 2, 0.0);
  double trace = 0.0;
  ASSERT_EQ(ZOLTConeComputeX(Cone(), 1.0, V(y), V(dy), V(AX), &trace), 0);
  for (double v : xout) EXPECT_EQ(v, -7.0);
}

TEST_F(LPConeTest, DataNormsAndSparsity) {
  Prepare(PointY());
  Vec an(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeANorm2(Cone(), V(an)), 0);
  // The entries are squared column norms: 16.25 for c, then 10, 1 and 5. The loop stops at kM
  // because the entry for r is reported as 1, not as the 4 that a column of four ones would give.
  for (int i = 0; i <= kM; i++) {
    double t = 0.0;
    for (int k = 0; k < kN; k++) t += Col(i, k) * Col(i, k);
    EXPECT_NEAR(an[i], t, 1e-14);
  }
  EXPECT_EQ(an[kM + 1], 1.0);

  for (int row = 0; row <= kM + 1; row++) {
    std::vector<int> counts(kM + 2, 0);
    int cnt = 0;
    // counts[j] is the number of inequalities that variables row and j share. Row 1 gives 2 with
    // itself, 0 with y_2 and 1 with y_3; the rows of c and r count nothing.
    ASSERT_EQ(ZOLTConeSparsityInSchurMat(Cone(), row, &cnt, counts.data(), kM + 2), 0);
    for (int j = 0; j < kM + 2; j++) {
      int ref = 0;
      if (row >= 1 && row <= kM && j >= 1 && j <= kM)
        for (int k = 0; k < kN; k++) ref += (kA[k][row - 1] != 0 && kA[k][j - 1] != 0);
      EXPECT_EQ(counts[j], ref) << row << "," << j;
    }
  }
}

TEST_F(LPConeTest, GetDataAndBothDataLayoutsAgree) {
  Prepare(PointY());
  Vec buf(kN);
  ASSERT_EQ(LPConeGetData(lp, 0, buf.data(), kN), 0);
  for (int k = 0; k < kN; k++) EXPECT_EQ(buf[k], kC[k]);
  Vec big(kN + 2, 9.0);
  // A longer buffer is allowed for a variable and its tail is zeroed: y_3 gives 2, 0, 0, -1, 0, 0
  // over the nines.
  ASSERT_EQ(LPConeGetData(lp, 3, big.data(), kN + 2), 0);
  for (int k = 0; k < kN + 2; k++) EXPECT_EQ(big[k], k < kN ? kA[k][2] : 0.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(LPConeGetData(lp, 0, big.data(), kN + 2), 1);  // c needs exactly n
  // Valid numbers run from 0 to kM. The index kM + 1, which stands for r elsewhere, has no data
  // column to return.
  EXPECT_EQ(LPConeGetData(lp, kM + 1, buf.data(), kN), 1);
  EXPECT_EQ(LPConeGetData(lp, -1, buf.data(), kN), 1);
  EXPECT_EQ(LPConeGetData(lp, 1, buf.data(), kN - 1), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid variable number"), std::string::npos);

  // A second cone with c as the first column gives the same slack.
  LPCone lp2 = nullptr;
  ASSERT_EQ(ZOLTCreateLPCone(zolt, &lp2), 0);
  Csc d2 = MakeCsc(true);
  ASSERT_EQ(LPConeSetData(lp2, kN, d2.colstart.data(), d2.rows.data(), d2.values.data()), 0);
  // The new cone is now last in the solver's list, so it is fetched here by the same rule that
  // Cone() uses.
  ZOLTCone c2 = zolt->cones[zolt->ncones - 1].cone;
  ASSERT_EQ(ZOLTConeSetUp(c2, V(y)), 0);
  int psd = 0;
  ASSERT_EQ(ZOLTConeComputeS(c2, V(y), ZOLT_DUAL, &psd), 0);
  double *s1, *s2;
  int n1, n2;
  LPConeGetSArray(lp, &s1, &n1);
  LPConeGetSArray(lp2, &s2, &n2);
  ASSERT_EQ(n1, n2);
  // Adding c first or last may round differently, so the slacks are compared to within a few units
  // in the last place, while the stored columns must be equal.
  for (int k = 0; k < n1; k++) EXPECT_DOUBLE_EQ(s1[k], s2[k]);
  for (int i = 1; i <= kM; i++) {
    Vec a1(kN), a2(kN);
    LPConeGetData(lp, i, a1.data(), kN);
    LPConeGetData(lp2, i, a2.data(), kN);
    EXPECT_EQ(a1, a2);
  }
}

TEST_F(LPConeTest, EmptyConeDoesNothingAndIsReleased) {
  // The cone exists but was never given data; each operation must still succeed with zero
  // inequalities.
  ZOLTCone cone = Cone();
  Vec yv = PointY(), dy(kM + 2, 1.0), an(kM + 2, 0.0), AX(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeSetUp(cone, V(yv)), 0);
  double dim = -1;
  ASSERT_EQ(ZOLTConeGetDimension(cone, &dim), 0);
  EXPECT_EQ(dim, 0.0);
  int psd = 1;
  ASSERT_EQ(ZOLTConeComputeS(cone, V(yv), ZOLT_DUAL, &psd), 0);
  EXPECT_EQ(psd, 1);
  // An empty cone leaves the step as it was, unlike a cone with data, so a caller has to
  // initialise it.
  double step = 42.0;
  ASSERT_EQ(cone.ops->conemaxstep(cone.data, V(dy), ZOLT_DUAL, &step), 0);
  EXPECT_EQ(step, 42.0);
  // The entry for r also stays 0 here, whereas a cone with data sets it to 1.
  ASSERT_EQ(ZOLTConeANorm2(cone, V(an)), 0);
  for (double v : an) EXPECT_EQ(v, 0.0);
  double trace = 0;
  ASSERT_EQ(ZOLTConeComputeX(cone, 1.0, V(yv), V(dy), V(AX), &trace), 0);
  EXPECT_EQ(trace, 0.0);
  DenseSchurProbe probe(kM, -0.5);
  Vec r1(kM + 2, 0.0), r2(kM + 2, 0.0);
  ASSERT_EQ(ZOLTConeComputeHessian(cone, 1.0, probe.Mat(), V(r1), V(r2)), 0);
  for (double v : probe.H) EXPECT_EQ(v, 0.0);
  int idim = -1;
  ASSERT_EQ(LPConeGetDimension(lp, &idim), 0);
  EXPECT_EQ(idim, 0);
  // n = 0 data is accepted and leaves the cone empty.
  ASSERT_EQ(LPConeSetData2(lp, 0, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(LPConeGetDimension(lp, &idim), 0);
  EXPECT_EQ(idim, 0);
  // TearDown checks that destroying the solver releases the empty cone.
}

TEST_F(LPConeTest, BadDataIsRejectedAndLeavesTheConeUnchanged) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    int n;
    // colstart has kM + 2 = 5 entries, and the place where it rises from 0 to 1 tells which column
    // holds the single value. In "Inf in c" that is the fourth column, c.
    std::vector<int> colstart, rows;
    Vec values;
  } cases[] = {
      {"negative n", -1, {0, 1, 1, 1, 1}, {0}, {1.0}},
      {"first start not 0", 2, {1, 1, 1, 1, 1}, {0}, {1.0}},
      {"decreasing starts", 2, {0, 1, 0, 1, 1}, {0}, {1.0}},
      {"row index = n", 2, {0, 1, 1, 1, 1}, {2}, {1.0}},
      {"row index < 0", 2, {0, 1, 1, 1, 1}, {-1}, {1.0}},
      {"NaN coefficient", 2, {0, 1, 1, 1, 1}, {0}, {std::nan("")}},
      {"Inf in c", 2, {0, 0, 0, 0, 1}, {1}, {inf}},
      {"-Inf coefficient", 2, {0, 0, 1, 1, 1}, {1}, {-inf}},
  };
  for (auto &cs : cases) {
    testing::internal::CaptureStdout();
    int info = LPConeSetData2(lp, cs.n, cs.colstart.data(), cs.rows.data(), cs.values.data());
    std::string out = testing::internal::GetCapturedStdout();
    // Bad data gives code 1 with a printed message; code 101 is kept for invalid handles.
    EXPECT_EQ(info, 1) << cs.name;
    EXPECT_NE(out.find("LP Cone"), std::string::npos) << cs.name << ": " << out;
    int nin = -1;
    ASSERT_EQ(LPConeGetNumberOfInequalities(lp, &nin), 0);
    // The fixture's cone starts empty, so a count of 0 shows that a rejected call stored not even
    // the size.
    EXPECT_EQ(nin, 0) << cs.name;
  }
  // Missing arrays with n > 0.
  testing::internal::CaptureStdout();
  EXPECT_EQ(LPConeSetData2(lp, 2, nullptr, nullptr, nullptr), 1);
  // These starts announce one entry, so the missing row and value arrays cannot be ignored.
  std::vector<int> cs = {0, 1, 1, 1, 1};
  EXPECT_EQ(LPConeSetData2(lp, 2, cs.data(), nullptr, nullptr), 1);
  testing::internal::GetCapturedStdout();

  // Bad data after good data keeps the good data.
  ASSERT_EQ(LPConeSetData2(lp, kN, data.colstart.data(), data.rows.data(), data.values.data()), 0);
  Vec bad = data.values;
  // Only one coefficient of y_1 is spoiled, while the size and pattern stay valid. The new data
  // must therefore be checked before the stored data is given up.
  bad[1] = std::nan("");
  testing::internal::CaptureStdout();
  EXPECT_EQ(LPConeSetData2(lp, kN, data.colstart.data(), data.rows.data(), bad.data()), 1);
  testing::internal::GetCapturedStdout();
  Vec buf(kN);
  ASSERT_EQ(LPConeGetData(lp, 0, buf.data(), kN), 0);
  for (int k = 0; k < kN; k++) EXPECT_EQ(buf[k], kC[k]);
}

TEST_F(LPConeTest, InvalidHandlesGiveCode101) {
  testing::internal::CaptureStdout();
  int n = 0;
  double *x = nullptr;
  Vec buf(2);
  EXPECT_EQ(LPConeSetData2(nullptr, 1, nullptr, nullptr, nullptr), 101);
  EXPECT_EQ(LPConeScaleBarrier(nullptr, 1.0), 101);
  EXPECT_EQ(LPConeSetXArray(nullptr, buf.data(), 2), 101);
  EXPECT_EQ(LPConeGetXArray(nullptr, &x, &n), 101);
  EXPECT_EQ(LPConeGetData(nullptr, 0, buf.data(), 2), 101);
  EXPECT_EQ(LPConeGetDimension(nullptr, &n), 101);
  LPCone other = nullptr;
  EXPECT_EQ(ZOLTCreateLPCone(nullptr, &other), 101);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ZOLTERROR: Invalid LPCone object"), std::string::npos);
  // A failed creation leaves the caller's handle null.
  EXPECT_EQ(other, nullptr);
}

TEST(LPConeAllocation, FailuresAreReportedWithoutLeaks) {
  Csc d = MakeCsc(false);
  Vec yv = PointY();
  // Fail the k-th allocation from the cone's creation on, until the
  // sequence makes fewer than k allocations.
  long failures = 0;
  // The bound of 200 only keeps the loop finite; normally the break below ends it at the first k
  // that no allocation reaches.
  for (long k = 1; k < 200; k++) {
    long live0 = ZOLTHostLiveBlocks();
    ZOLT zolt = nullptr;
    // The solver is created before the failure is armed, so k counts only allocations made for the
    // cone.
    ASSERT_EQ(ZOLTCreate(kM, &zolt), 0);
    testing::internal::CaptureStdout();
    long count0 = ZOLTHostAllocationCount();
    ZOLTHostFailAllocation(k);
    LPCone lp = nullptr;
    int info = ZOLTCreateLPCone(zolt, &lp);
    // The sequence stops at its first error, as a caller would, and what was built so far is left
    // for ZOLTDestroy to release.
    if (!info) info = LPConeSetData2(lp, kN, d.colstart.data(), d.rows.data(), d.values.data());
    if (!info) info = ZOLTConeSetUp(zolt->cones[zolt->ncones - 1].cone, V(yv));
    long made = ZOLTHostAllocationCount() - count0;
    // The failure is switched off before the checks and the clean-up, which must run normally.
    ZOLTHostFailAllocation(0);
    testing::internal::GetCapturedStdout();
    // Reaching k allocations means that the k-th one was refused, so some call must have reported
    // it. With fewer, nothing failed and the whole sequence must succeed.
    if (made >= k) {
      EXPECT_EQ(info, 1) << "k=" << k;
    } else {
      EXPECT_EQ(info, 0);
    }
    EXPECT_EQ(ZOLTDestroy(zolt), 0);
    EXPECT_EQ(ZOLTHostLiveBlocks(), live0) << "leak with failure at k=" << k;
    // The exit comes after the checks, so the run without a failure is tested for success and
    // leaks too.
    if (made < k) break;
    failures++;
  }
  // Guards against a loop that ends at once because the injection hit nothing.
  EXPECT_GT(failures, 3);
}

}  // namespace
