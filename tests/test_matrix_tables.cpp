// The four matrix-role tables: not-set behaviour, slot dispatch, messages of
// missing and failing slots, and the handle life cycle.
#include <gtest/gtest.h>

#include "capture.h"

#include <functional>
#include <string>

extern "C" {
#include "zoltdatamat.h"
#include "zoltdsmat.h"
#include "zoltdualmat.h"
#include "zoltxmat.h"
}

namespace {

using zolt_test::Capture;
using zolt_test::Has;

// True when text contains part.

// A fake kind that records what its slots saw.
struct Probe {
  // Each slot has its own counter, so a test can tell which of two alternative slots the wrapper
  // picked.
  int calls_factor1 = 0, calls_factor2 = 0, calls_test = 0, calls_destroy = 0;
  // ProbeTest returns test_code and ProbeDot returns fail_code; zero means success, so a test sets
  // one of them to force a failure at that slot alone.
  int test_code = 0, fail_code = 0;
  double *last_v = nullptr;
  // The -1 start values match no length used in these tests, so a field that was not recorded
  // stands out.
  int last_n = -1, last_nn = -1, last_count = -1;
  int *last_ind = nullptr;
  int flag_out = 0;
  double array[6] = {1, 2, 3, 4, 5, 6};
};

int ProbeFactor1(void *d) { static_cast<Probe *>(d)->calls_factor1++; return 0; }
int ProbeFactor2(void *d, double w1[], int nn, double v[], int n, double w2[], int nd, int iw[], int ni) {
  Probe *p = static_cast<Probe *>(d);
  p->calls_factor2++;
  p->last_v = v;
  p->last_n = n;
  p->last_nn = nn;
  return 0;
}
int ProbeTest(void *d) {
  Probe *p = static_cast<Probe *>(d);
  p->calls_test++;
  return p->test_code;
}
int ProbeDestroy(void *d) { static_cast<Probe *>(d)->calls_destroy++; return 0; }
int ProbeDot(void *d, double x[], int nn, int n, double *r) {
  Probe *p = static_cast<Probe *>(d);
  *r = 42.0;
  return p->fail_code;
}
int ProbeFNorm2(void *d, int n, double *r) {
  *r += 1.0;  // the wrapper must have zeroed r
  return 0;
}
// Reports one entry, row 3, by writing ind[0] and the count separately, which lets a test see
// where the wrapper placed each of them in the caller's list.
int ProbeGetEig(void *d, int k, double *lambda, double v[], int n, int ind[], int *nind) {
  Probe *p = static_cast<Probe *>(d);
  p->last_ind = ind;
  p->last_v = v;
  p->last_n = n;
  ind[0] = 3;
  *nind = 1;
  *lambda = 2.5;
  return 0;
}

// Slots not assigned here keep what the reset gave them. A handle stores the address of its table,
// so the caller must keep the returned copy alive as long as the handle uses it.
ZOLTDataMatOps ProbeDataOps(bool factor1, bool factor2) {
  ZOLTDataMatOps ops;
  ZOLTDataMatOpsReset(&ops);
  ops.id = 7;
  if (factor1) ops.factor1 = ProbeFactor1;
  if (factor2) ops.factor2 = ProbeFactor2;
  ops.test = ProbeTest;
  ops.destroy = ProbeDestroy;
  ops.dot = ProbeDot;
  ops.fnorm2 = ProbeFNorm2;
  ops.geteig = ProbeGetEig;
  ops.name = "PROBE";
  return ops;
}

TEST(DataMatTable, NotSetHandleReportsAndRowNonzerosCountsEveryColumn) {
  ZOLTDataMat A;
  ZOLTDataMatInitialize(&A);
  double x[3] = {1, 2, 3}, r = -1;
  int code = 0;
  std::string out = Capture([&] { code = ZOLTDataMatDot(A, x, 3, 2, &r); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Has(out, "Data natrix type: MATRIX NOT SET, Operation not defined\n")) << out;
  // Ten characters of prefix and the first letter of the text make up the 11 compared here.
  EXPECT_EQ(out.substr(0, 11), "[0] ZOLT: Z");

  // The counts are added to, not overwritten: 5 becomes 6 and each 0 becomes 1. A not-set matrix
  // thus counts as a full row, with nnz equal to the 4 columns, and nothing is logged.
  int nz[4] = {0, 5, 0, 0}, nnz = -1;
  out = Capture([&] { code = ZOLTDataMatGetRowNonzeros(A, 1, 4, nz, &nnz); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(nnz, 4);
  EXPECT_EQ(nz[0], 1);
  EXPECT_EQ(nz[1], 6);
  EXPECT_EQ(nz[3], 1);

  // Every other data operation on a not-set handle is a not-defined failure.
  SDPConeVec v = {3, x};
  ZOLTIndex ind = {nullptr};
  // These outputs stay without a value because each call below must fail; only the code and the
  // message are checked.
  int rank, cnt;
  double lam;
  // std::function lets calls with different argument lists share one loop. The lambdas capture by
  // reference, so all of them work on the same handle A.
  struct { const char *what; std::function<int()> call; } cases[] = {
      {"addmultiple", [&] { return ZOLTDataMatAddMultiple(A, 1.0, x, 3, 2); }},
      {"getrank", [&] { return ZOLTDataMatGetRank(A, &rank, 2); }},
      {"geteig", [&] { return ZOLTDataMatGetEig(A, 0, v, ind, &lam); }},
      {"vecvec", [&] { return ZOLTDataMatVecVec(A, v, &lam); }},
      {"factor", [&] { return ZOLTDataMatFactor(A, v, x, 3, x, 3, nz, 4); }},
      {"fnorm2", [&] { return ZOLTDataMatFNorm2(A, 2, &lam); }},
      {"countnonzeros", [&] { return ZOLTDataMatCountNonzeros(A, &cnt, 2); }},
  };
  for (auto &c : cases) {
    out = Capture([&] { code = c.call(); });
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_TRUE(Has(out, "MATRIX NOT SET, Operation not defined\n")) << out << c.what;
  }
  // Destroying a not-set handle is harmless and leaves it not set.
  EXPECT_EQ(ZOLTDataMatDestroy(&A), 0);
  out = Capture([&] { code = ZOLTDataMatDot(A, x, 3, 2, &r); });
  EXPECT_EQ(code, 1);
}

TEST(DataMatTable, FactorPrefersTheWorkspaceFreeSlot) {
  Probe p;
  ZOLTDataMatOps both = ProbeDataOps(true, true), second = ProbeDataOps(false, true);
  ZOLTDataMat A;
  double v[5], w1[10], w2[20];
  // The lengths 5, 10, 20 and 8 all differ, so a wrapper that swapped two of them would be caught
  // by the recorded values.
  int iw[8];
  SDPConeVec vec = {5, v};
  ASSERT_EQ(ZOLTDataMatSetData(&A, &both, &p), 0);
  ASSERT_EQ(ZOLTDataMatFactor(A, vec, w1, 10, w2, 20, iw, 8), 0);
  EXPECT_EQ(p.calls_factor1, 1);
  EXPECT_EQ(p.calls_factor2, 0);

  // The same probe is used again and its counters carry on. calls_factor2 was still 0, so the 1
  // below comes from this table, which offers only the slot with workspace.
  ASSERT_EQ(ZOLTDataMatSetData(&A, &second, &p), 0);
  ASSERT_EQ(ZOLTDataMatFactor(A, vec, w1, 10, w2, 20, iw, 8), 0);
  EXPECT_EQ(p.calls_factor2, 1);
  EXPECT_EQ(p.last_v, v);
  EXPECT_EQ(p.last_n, 5);
  // The nn that the slot sees is the length of the first work array, 10, while the vector struct
  // is unpacked into its pointer and its length 5.
  EXPECT_EQ(p.last_nn, 10);
}

TEST(DataMatTable, FailingSlotAndFailingTest) {
  Probe p;
  ZOLTDataMatOps ops = ProbeDataOps(true, false);
  ZOLTDataMat A;
  ASSERT_EQ(ZOLTDataMatSetData(&A, &ops, &p), 0);
  // Setting the data already runs the test slot once, before any other operation.
  EXPECT_EQ(p.calls_test, 1);

  double x[3] = {0, 0, 0}, r = 0;
  p.fail_code = 7;
  int code = 0;
  std::string out = Capture([&] { code = ZOLTDataMatDot(A, x, 3, 2, &r); });
  // The slot's own code 7 reaches the caller unchanged, whereas a missing slot gives 1. The
  // message differs too: it names the kind but does not say "not defined".
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(Has(out, "Data natrix type: PROBE,\n")) << out;
  EXPECT_FALSE(Has(out, "not defined"));

  // A failing test leaves the handle holding the table and data.
  Probe q;
  q.test_code = 5;
  ZOLTDataMat B;
  ZOLTDataMatInitialize(&B);
  out = Capture([&] { code = ZOLTDataMatSetData(&B, &ops, &q); });
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(Has(out, "Data natrix type: PROBE,\n")) << out;
  // Comparing addresses shows that the handle refers to the caller's table and data even after the
  // failed test, which is why the destroy below still reaches the slot of q.
  EXPECT_EQ(B.ops, &ops);
  EXPECT_EQ(B.data, &q);

  // Destroy calls the slot once and returns the handle to the not-set state.
  ASSERT_EQ(ZOLTDataMatDestroy(&B), 0);
  EXPECT_EQ(q.calls_destroy, 1);
  // The table pointer goes back to the not-set table, not to null, so later calls still have a
  // name to report.
  EXPECT_STREQ(B.ops->name, "MATRIX NOT SET");
  EXPECT_EQ(B.data, nullptr);

  // A null table is the not-set table.
  ASSERT_EQ(ZOLTDataMatSetData(&B, nullptr, &q), 0);
  EXPECT_STREQ(B.ops->name, "MATRIX NOT SET");
  EXPECT_EQ(B.ops->id, 0);
}

TEST(DataMatTable, WrappersPassVectorsAndIndexLists) {
  Probe p;
  ZOLTDataMatOps ops = ProbeDataOps(true, false);
  ZOLTDataMat A;
  ASSERT_EQ(ZOLTDataMatSetData(&A, &ops, &p), 0);
  double v[4] = {0};
  // The nines mark untouched entries. Element 0 of the list holds the count and the indices start
  // at element 1, so ProbeGetEig's count 1 lands in store[0] and its row 3 in store[1].
  int store[5] = {9, 9, 9, 9, 9};
  SDPConeVec vec = {4, v};
  ZOLTIndex ind = {store};
  double lambda = 0;
  ASSERT_EQ(ZOLTDataMatGetEig(A, 0, vec, ind, &lambda), 0);
  EXPECT_EQ(p.last_ind, store + 1);
  EXPECT_EQ(store[0], 1);
  EXPECT_EQ(store[1], 3);
  EXPECT_EQ(p.last_n, 4);
  EXPECT_EQ(lambda, 2.5);

  // ProbeFNorm2 adds 1 to what it finds, so 1.0 comes out only if the 100 was cleared first;
  // otherwise the result would be 101.
  double r = 100.0;
  ASSERT_EQ(ZOLTDataMatFNorm2(A, 4, &r), 0);
  EXPECT_EQ(r, 1.0);
}

// ---- dual matrix ----

struct DualProbe {
  int factor_flag = 0, isfull_value = 0, destroyed = 0;
  double *seen_v = nullptr;
  int seen_n = -1, seen_nn = -1;
};
int DPSetArray(void *d, double v[], int nn, int n) {
  auto *p = static_cast<DualProbe *>(d);
  p->seen_v = v;
  p->seen_nn = nn;
  p->seen_n = n;
  return 0;
}
// The outcome of the factorisation travels in the flag, while the return code stays 0. The two
// must not be mixed, since a nonzero code means a failed call.
int DPFactor(void *d, int *flag) {
  *flag = static_cast<DualProbe *>(d)->factor_flag;
  return 0;
}
int DPIsFull(void *d, int *f) {
  *f = static_cast<DualProbe *>(d)->isfull_value;
  return 0;
}
int DPDestroy(void *d) {
  static_cast<DualProbe *>(d)->destroyed++;
  return 0;
}
// The index count goes into seen_nn, the field DPSetArray uses for the array length, so a test
// must read it before another of these slots overwrites it.
int DPInvMult(void *d, int ind[], int nind, double b[], double x[], int n) {
  auto *p = static_cast<DualProbe *>(d);
  p->seen_n = n;
  p->seen_nn = nind;
  return 0;
}

// A fake X of order 3 with a packed array of 6.
struct XProbe {
  double a[6] = {1, 2, 3, 4, 5, 6};
  int restored = 0;
};
int XPGetSize(void *d, int *n) { *n = 3; return 0; }
int XPGetArray(void *d, double **v, int *nn) {
  *v = static_cast<XProbe *>(d)->a;
  *nn = 6;
  return 0;
}
// Counting the calls lets a test check that each array taken from X was given back.
int XPRestore(void *d, double **v, int *nn) {
  static_cast<XProbe *>(d)->restored++;
  *v = nullptr;
  *nn = 0;
  return 0;
}
// Returns the array length as the norm, so the result itself shows which length was passed.
int XPNormF2(void *d, int nn, double *r) {
  *r = nn;
  return 0;
}
ZOLTVMatOps XProbeOps() {
  ZOLTVMatOps ops;
  ZOLTVMatOpsReset(&ops);
  ops.id = 3;
  ops.getsize = XPGetSize;
  ops.getarray = XPGetArray;
  ops.restorearray = XPRestore;
  ops.normf2 = XPNormF2;
  ops.name = "XPROBE";
  return ops;
}

TEST(DualMatTable, DispatchFlagsAndDestroy) {
  DualProbe p;
  ZOLTDualMatOps ops;
  ZOLTDualMatOpsReset(&ops);
  EXPECT_STREQ(ops.name, "NOT SET YET");
  ops.id = 2;
  ops.setarray = DPSetArray;
  ops.choleskyfactor = DPFactor;
  ops.isfull = DPIsFull;
  ops.destroy = DPDestroy;
  ops.inversemultiply = DPInvMult;
  ops.name = "DPROBE";
  ZOLTDualMat S;
  ZOLTDualMatInitialize(&S);
  ASSERT_EQ(ZOLTDualMatSetData(&S, &ops, &p), 0);

  XProbe xp;
  ZOLTVMatOps xops = XProbeOps();
  ZOLTVMat X;
  ASSERT_EQ(ZOLTVMatSetData(&X, &xops, &xp), 0);
  // The wrapper takes the order 3 and the packed array of 6 from X, passes them to DPSetArray, and
  // then returns the array to X, so restored becomes 1.
  ASSERT_EQ(ZOLTDualMatSetArray(S, X), 0);
  EXPECT_EQ(p.seen_v, xp.a);
  EXPECT_EQ(p.seen_nn, 6);
  EXPECT_EQ(p.seen_n, 3);
  EXPECT_EQ(xp.restored, 1);

  int psd = -1;
  p.factor_flag = 0;
  ASSERT_EQ(ZOLTDualMatCholeskyFactor(S, &psd), 0);
  EXPECT_EQ(psd, 1);
  p.factor_flag = 3;  // not positive definite is no failure
  ASSERT_EQ(ZOLTDualMatCholeskyFactor(S, &psd), 0);
  EXPECT_EQ(psd, 0);

  int full = -1;
  p.isfull_value = 17;
  ASSERT_EQ(ZOLTDualMatIsFull(S, &full), 0);
  // Any nonzero answer of the slot is reduced to 1, here from 17.
  EXPECT_EQ(full, 1);

  // The leading 2 is the count, followed by the indices 0 and 2; the last 0 is spare. The slot
  // must therefore receive nind 2, not 4.
  int list[4] = {2, 0, 2, 0};
  double b[3], x[3];
  ZOLTIndex ind = {list};
  SDPConeVec bv = {3, b}, xv = {3, x};
  ASSERT_EQ(ZOLTDualMatInverseMultiply(S, ind, bv, xv), 0);
  EXPECT_EQ(p.seen_nn, 2);
  EXPECT_EQ(p.seen_n, 3);

  // Missing slot: not-defined line with the kind's name, code 1.
  double logdet;
  int code = 0;
  std::string out = Capture([&] { code = ZOLTDualMatLogDeterminant(S, &logdet); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Has(out, "Dual natrix type: DPROBE, Operation not defined\n")) << out;

  ASSERT_EQ(ZOLTDualMatDestroy(&S), 0);
  EXPECT_EQ(p.destroyed, 1);
  // Unlike the data matrix, a destroyed dual handle has a null table. The second destroy must
  // accept that and not call the slot again.
  EXPECT_EQ(S.ops, nullptr);
  EXPECT_EQ(S.data, nullptr);
  ASSERT_EQ(ZOLTDualMatDestroy(&S), 0);
  EXPECT_EQ(p.destroyed, 1);
  // A destroyed handle refuses operations instead of crashing.
  out = Capture([&] { code = ZOLTDualMatCholeskyFactor(S, &psd); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Has(out, "Operation not defined\n")) << out;
}

TEST(DualMatTable, NotSetHandle) {
  ZOLTDualMat S;
  ZOLTDualMatInitialize(&S);
  int psd = 7, code = 0;
  std::string out = Capture([&] { code = ZOLTDualMatCholeskyFactor(S, &psd); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Has(out, "Dual natrix type: NOT SET YET, Operation not defined\n")) << out;
  int full = 5;
  out = Capture([&] { code = ZOLTDualMatIsFull(S, &full); });
  EXPECT_EQ(code, 1);
  // The output is cleared even though the call fails, so the old 5 does not survive.
  EXPECT_EQ(full, 0);
}

// ---- DS matrix ----

int DSTestOk(void *) { return 0; }
int DSTestBad(void *) { return 4; }

TEST(DSMatTable, TestLogsAndFailures) {
  ZOLTDSMatOps ops;
  ZOLTDSMatOpsReset(&ops);
  ops.id = 1;
  ops.test = DSTestOk;
  ops.name = "DSPROBE";
  int dummy = 0;
  ZOLTDSMat DS;
  ZOLTDSMatInitialize(&DS);
  // The log level is shared by the whole process, so it is put back after both captures. Only
  // EXPECT checks may stand in between: a failed ASSERT would leave the test with the raised level
  // still in force.
  int saved = ZOLTGetLogLevel();
  ZOLTSetLogLevel(200, nullptr);
  int code = -1;
  std::string out = Capture([&] { code = ZOLTDSMatSetData(&DS, &ops, &dummy); });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Has(out, "Start to set DS Matrix\n")) << out;
  EXPECT_TRUE(Has(out, "Done set DS Matrix\n")) << out;
  // The handle points to this same table, so changing the slot in place is enough before setting
  // it again.
  ops.test = DSTestBad;
  out = Capture([&] { code = ZOLTDSMatSetData(&DS, &ops, &dummy); });
  ZOLTSetLogLevel(saved, nullptr);
  EXPECT_EQ(code, 4);
  EXPECT_TRUE(Has(out, "Delta S Matrix type: DSPROBE,\n")) << out;
  EXPECT_FALSE(Has(out, "Done set DS Matrix"));

  double x[2] = {1, 1}, r;
  SDPConeVec v = {2, x};
  out = Capture([&] { code = ZOLTDSVecVec(DS, v, &r); });
  EXPECT_EQ(code, 1);
  // The name DSPROBE shows that the handle kept its table although the last set failed with code
  // 4.
  EXPECT_TRUE(Has(out, "Delta S Matrix type: DSPROBE, Operation not defined\n")) << out;

  // A handle with a null table can be destroyed and stays null, while DS returns to the not-set
  // table.
  ZOLTDSMat none = {nullptr, nullptr};
  EXPECT_EQ(ZOLTDSMatDestroy(&none), 0);
  EXPECT_EQ(none.ops, nullptr);
  EXPECT_EQ(ZOLTDSMatDestroy(&DS), 0);
  EXPECT_STREQ(DS.ops->name, "NOT SET YET");
}

// ---- V matrix ----

TEST(VMatTable, NotSetDefaultsAndMessages) {
  ZOLTVMat X;
  ZOLTVMatInitialize(&X);
  int flag = -1;
  ZOLTVMatIsSet(X, &flag);
  EXPECT_EQ(flag, 0);

  // Any non-null address will do here, as it is not dereferenced; it only proves that the call
  // overwrites v with null.
  double *v = reinterpret_cast<double *>(&flag);
  int nn = 9;
  EXPECT_EQ(ZOLTVMatGetArray(X, &v, &nn), 0);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(nn, 0);
  nn = 9;
  EXPECT_EQ(ZOLTVMatRestoreArray(X, &v, &nn), 0);
  EXPECT_EQ(nn, 0);
  int n = 11;
  EXPECT_EQ(ZOLTVMatGetSize(X, &n), 0);
  // The size call succeeds but leaves n alone, so a caller must give n a value beforehand if X may
  // be not set.
  EXPECT_EQ(n, 11);

  double r = 0;
  int code = 0;
  std::string out = Capture([&] { code = ZOLTVMatNormF2(X, &r); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Has(out, "X Matrix type: NOT SET YET, Operation not defined. Perhaps no X matrix has been set.\n")) << out;
  out = Capture([&] { code = ZOLTVMatZeroEntries(X); });
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Has(out, "Perhaps no X matrix has been set.\n")) << out;

  // A handle without any table behaves as not set.
  ZOLTVMat bare = {nullptr, nullptr};
  ZOLTVMatIsSet(bare, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ZOLTVMatGetArray(bare, &v, &nn), 0);
  out = Capture([&] { code = ZOLTVMatShiftDiagonal(bare, 1.0); });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ZOLTVMatDestroy(&bare), 0);
}

TEST(VMatTable, NormF2GoesThroughTheArray) {
  XProbe xp;
  ZOLTVMatOps ops = XProbeOps();
  ZOLTVMat X;
  ASSERT_EQ(ZOLTVMatSetData(&X, &ops, &xp), 0);
  int flag = 0;
  ZOLTVMatIsSet(X, &flag);
  EXPECT_EQ(flag, 1);
  double r = 0;
  ASSERT_EQ(ZOLTVMatNormF2(X, &r), 0);
  // XPGetArray hands out 6 elements and XPNormF2 returns that length. The order 3 would show up
  // here if it were passed instead.
  EXPECT_EQ(r, 6.0);
  EXPECT_EQ(xp.restored, 1);
  // XProbeOps fills no destroy slot, yet destroying must succeed and leave the handle not set.
  ASSERT_EQ(ZOLTVMatDestroy(&X), 0);
  ZOLTVMatIsSet(X, &flag);
  EXPECT_EQ(flag, 0);
}

}  // namespace
