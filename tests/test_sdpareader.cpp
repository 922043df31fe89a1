// SDPA reader, problem builder and writer, and the command-line solver:
// malformed files with the line of their error, accepted variants, the
// writer's exact format, a write/read round trip, and every exit status.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "printsdpa.h"
#include "sdpareader.h"
#include "zoltsettings.h"

namespace {

int ReadString(const std::string &text, SDPAProblem *p, std::string *err) {
  return SDPAReadText(text.data(), text.size(), "t.dat-s", p, err);
}

/* A directory of this test process alone: CTest runs the cases of this file
 * as separate processes in parallel, and the command writes into its
 * working directory. */
const std::string &WorkDir() {
  static const std::string dir = [] {
    std::string d = testing::TempDir() + "zolt_sdpa_" + std::to_string(getpid()) + "/";
    mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

std::string TempPath(const std::string &name) { return WorkDir() + name; }

void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string ReadFileText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const char *kHeader = "2\n2\n2 -1\n1 0.5\n";  // lines 1-4

TEST(SDPAReader, MalformedFilesNameTheirLine) {
  struct Case {
    std::string text;
    int line;
    const char *msg;
  } cases[] = {
      {"", 1, "unexpected end of file"},
      {"\"only a comment\n", 1, "unexpected end of file"},
      {"x\n", 1, "m is not an integer"},
      {"0\n1\n1\n\n", 1, "m must be at least 1"},
      {"2.5\n1\n1\n1 1\n", 1, "m is not an integer"},
      {"2\n", 1, "unexpected end of file: expected the number of blocks"},
      {"2\n0\n", 2, "number of blocks must be at least 1"},
      {"2\n2\n3\n1 1\n", 3, "expected 2 block sizes, found 1"},
      {"2\n1\n3 4\n1 1\n", 3, "expected 1 block sizes, found 2"},
      {"2\n1\n0\n1 1\n", 3, "block size 0"},
      {"2\n1\nthree\n1 1\n", 3, "block size is not an integer"},
      {"2\n1\n99999999\n1 1\n", 3, "too large"},
      {"2\n1\n2\n1\n", 4, "unexpected end of file: expected 2 cost values, found 1"},
      {"2\n1\n2\n1 2 3\n", 4, "expected 2 cost values, found more"},
      {"2\n1\n2\n1 abc\n", 4, "cost value is not a number: 'abc'"},
      {"2\n1\n2\n1 nan\n", 4, "cost value is not finite"},
      {std::string(kHeader) + "0 1 1 1\n", 5, "expected 5 fields"},
      {std::string(kHeader) + "0 1 1 1 1 1\n", 5, "expected 5 fields"},
      {std::string(kHeader) + "0 1 1 1 1.0\n1 1 1 1 x\n", 6, "value is not a number: 'x'"},
      {std::string(kHeader) + "0 1 1 1 inf\n", 5, "value is not finite"},
      {std::string(kHeader) + "3 1 1 1 1.0\n", 5, "matrix number 3 outside 0 ... 2"},
      {std::string(kHeader) + "-1 1 1 1 1.0\n", 5, "matrix number -1 outside 0 ... 2"},
      {std::string(kHeader) + "1 3 1 1 1.0\n", 5, "block number 3 outside 1 ... 2"},
      {std::string(kHeader) + "1 0 1 1 1.0\n", 5, "block number 0 outside 1 ... 2"},
      {std::string(kHeader) + "1 1 3 1 1.0\n", 5, "entry (3,1) outside block 1 of order 2"},
      {std::string(kHeader) + "1 1 0 1 1.0\n", 5, "outside block 1"},
      {std::string(kHeader) + "1 2 1 2 1.0\n", 5, "outside block 2 of order 1"},
      {"2\n1\n-2\n1 1\n1 1 1 2 1.0\n", 5, "off the diagonal of diagonal block 1"},
      {std::string(kHeader) + "1 1 1.5 1 1.0\n", 5, "row is not an integer"},
      {std::string(kHeader) + "\n\n1 1 1 x 1.0\n", 7, "column is not an integer"},
      {std::string(kHeader) + "1 1e400 1 1 1.0\n", 5, "block number is not an integer"},
  };
  for (const auto &cs : cases) {
    SDPAProblem p;
    std::string err;
    EXPECT_NE(ReadString(cs.text, &p, &err), 0) << cs.text;
    const std::string prefix = "t.dat-s:" + std::to_string(cs.line) + ": ";
    EXPECT_EQ(err.compare(0, prefix.size(), prefix), 0) << "got: " << err << "\nfor: " << cs.text;
    EXPECT_NE(err.find(cs.msg), std::string::npos) << "got: " << err << "\nfor: " << cs.text;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  }
}

TEST(SDPAReader, AcceptsCommentsPunctuationNumberFormsAndMirrorsLowerEntries) {
  const std::string text =
      "\"a comment\r\n"
      "* another one\n"
      "  2 = mDIM\n"
      "2 = nBLOCK\n"
      "{2, -2}\n"
      "{1.0e0,\n"
      "  +0.5}\n"
      "0 1 1 1 -1\n"
      "0 1 2 1 3.0\n"       // lower entry: taken as (1,2)
      "0 1 1 2 0.25\n"      // repeated (1,2): added by the builder
      "1 1 1 1 1E0\r\n"
      "2 2 2 2 0x1p1\n"     // hexadecimal 2
      "\n";
  SDPAProblem p;
  std::string err;
  ASSERT_EQ(ReadString(text, &p, &err), 0) << err;
  EXPECT_EQ(p.m, 2);
  EXPECT_EQ(p.blocksize, (std::vector<int>{2, -2}));
  EXPECT_EQ(p.c, (std::vector<double>{1.0, 0.5}));
  ASSERT_EQ(p.entries.size(), 5u);
  EXPECT_EQ(std::make_tuple(p.entries[1].mat, p.entries[1].blk, p.entries[1].i, p.entries[1].j), std::make_tuple(0, 0, 0, 1));
  EXPECT_EQ(p.entries[1].value, 3.0);
  EXPECT_EQ(p.entries[4].value, 2.0);
  EXPECT_EQ(p.entries[4].blk, 1);

  // The builder sums the repeated entry: C = -F_0 has (1,2) = -(3 + 0.25).
  SDPASolverData d;
  ASSERT_EQ(SDPABuildSolver(p, &d, &err), 0) << err;
  double y[2] = {0, 0};
  std::vector<double> s(3);
  ASSERT_EQ(SDPConeComputeS(d.sdpcone, 0, 1.0, y, 2, 0.0, 2, s.data(), 3), 0);
  EXPECT_EQ(s[0], 1.0);
  EXPECT_EQ(s[1], -3.25);
  EXPECT_EQ(s[2], 0.0);
  ASSERT_NE(d.lpcone, nullptr);
  std::vector<double> col(2);
  ASSERT_EQ(LPConeGetData(d.lpcone, 2, col.data(), 2), 0);
  EXPECT_EQ(col, (std::vector<double>{0.0, 2.0}));
  ZOLTDestroy(d.zolt);
}

TEST(SDPAReader, MissingFileIsAnErrorNamingIt) {
  SDPAProblem p;
  std::string err;
  const std::string path = TempPath("does_not_exist.dat-s");
  EXPECT_NE(SDPAReadFile(path.c_str(), &p, &err), 0);
  EXPECT_EQ(err.compare(0, path.size(), path), 0) << err;
  EXPECT_NE(err.find("cannot open"), std::string::npos);
}

// Builds the solver from text, writes it back and returns the written file.
std::string WriteBack(const std::string &text, double lpweight = 1.0) {
  SDPAProblem p;
  std::string err;
  EXPECT_EQ(ReadString(text, &p, &err), 0) << err;
  SDPASolverData d;
  EXPECT_EQ(SDPABuildSolver(p, &d, &err), 0) << err;
  if (d.lpcone && lpweight != 1.0) LPConeScaleBarrier(d.lpcone, lpweight);
  const std::string out = TempPath("written.sdpa");
  EXPECT_EQ(ZOLTPrintDataFile(d.zolt, d.sdpcone, d.lpcone, out.c_str()), 0);
  ZOLTDestroy(d.zolt);
  return ReadFileText(out);
}

TEST(SDPAWriter, ExactFormatOfASmallProblem) {
  // C = [1 0; 0 2], A_1 = [1 0; 0 0], A_2 = [0 1; 1 0], b = (1, 0.5).
  const std::string text = "2\n1\n2\n1 0.5\n0 1 1 1 -1\n0 1 2 2 -2\n1 1 1 1 1\n2 1 1 2 1\n";
  EXPECT_EQ(WriteBack(text),
            "2 \n1\n2 \n 1 0.50 \n0 1 1 1 -1 \n0 1 2 2 -2 \n1 1 1 1  1 \n2 1 1 2  1 \n");
}

TEST(SDPAWriter, NumberFormatsAndLPBlockSize) {
  // Two blocks of orders 2 and 3 and a diagonal block of 3 with weight 2.5:
  // the LP block is still written with its 3 inequalities.
  const std::string text =
      "3\n3\n2 3 -3\n0.125 0.015625 1.5e-7\n"
      "1 1 1 1 1\n2 2 3 3 1\n3 3 3 3 1\n0 3 2 2 -4\n1 3 1 1 0.5\n";
  std::string out = WriteBack(text, 2.5);
  std::istringstream in(out);
  std::string l1, l2, l3, l4;
  std::getline(in, l1);
  std::getline(in, l2);
  std::getline(in, l3);
  std::getline(in, l4);
  EXPECT_EQ(l1, "3 ");
  EXPECT_EQ(l2, "3");
  EXPECT_EQ(l3, "2 3 -3 ");
  char full[64];
  std::snprintf(full, sizeof full, "%22.22e ", 1.5e-7);
  EXPECT_EQ(l4, std::string("0.1250 0.015625 ") + full);
  EXPECT_NE(out.find("0 3 2 2 -4 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 3 1 1 0.50 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("3 3 3 3  1 \n"), std::string::npos) << out;
}

// Sums the entries of a problem by (matrix, block, i, j), dropping zeros.
std::map<std::tuple<int, int, int, int>, double> Normalised(const SDPAProblem &p) {
  std::map<std::tuple<int, int, int, int>, double> out;
  for (const auto &e : p.entries) out[{e.mat, e.blk, e.i, e.j}] += e.value;
  for (auto it = out.begin(); it != out.end();) it = it->second == 0.0 ? out.erase(it) : std::next(it);
  return out;
}

TEST(SDPAWriter, WrittenProblemReadsBackToTheSameData) {
  for (const char *name : {"truss1", "control1", "arch0", "hinf1"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(ZOLT_SDPLIB_DIR) + "/" + name + ".dat-s";
    SDPAProblem p, q;
    std::string err;
    ASSERT_EQ(SDPAReadFile(path.c_str(), &p, &err), 0) << err;
    SDPASolverData d;
    ASSERT_EQ(SDPABuildSolver(p, &d, &err), 0) << err;
    const std::string out = TempPath(std::string(name) + ".sdpa");
    ASSERT_EQ(ZOLTPrintDataFile(d.zolt, d.sdpcone, d.lpcone, out.c_str()), 0);
    ZOLTDestroy(d.zolt);
    ASSERT_EQ(SDPAReadFile(out.c_str(), &q, &err), 0) << err;
    EXPECT_EQ(p.m, q.m);
    EXPECT_EQ(p.c, q.c);
    // Diagonal blocks are gathered into one at the end; here there is at
    // most one and it is last.
    EXPECT_EQ(p.blocksize, q.blocksize);
    EXPECT_EQ(Normalised(p), Normalised(q));
  }
}

// ---- the command-line solver ----

struct CliResult {
  int status;
  std::string out;
};

/* Runs the command in the work directory; by default both streams are read. */
CliResult RunCli(const std::string &args, const std::string &redirect = "2>&1") {
  const std::string cmd = "cd '" + WorkDir() + "' && '" + ZOLT_CLI + "' " + args + " " + redirect;
  CliResult r{-1, ""};
  FILE *f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, got);
  int st = pclose(f);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

double SummaryValue(const std::string &out, const std::string &name) {
  const std::string key = "\n" + name + ": ", text = "\n" + out;
  size_t k = text.find(key);
  if (k == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + k + key.size(), nullptr);
}

std::string Sdplib(const char *name) { return std::string("'") + ZOLT_SDPLIB_DIR + "/" + name + ".dat-s'"; }

TEST(ZoltCli, ConvergedRunPrintsTableStopMessageAndSummary) {
  CliResult r = RunCli(Sdplib("truss1") + " --print 5 --gaptol 1e-7");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind("Iter   PP Objective      DD Objective     PInfeas   DInfeas     Nu     StepLength   Pnrm\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find(std::string(88, '-') + "\n0  "), std::string::npos);
  EXPECT_NE(r.out.find("\n5  "), std::string::npos);
  EXPECT_NE(r.out.find("ZOLT Converged. \n"), std::string::npos);
  const double ref = -8.9999963;  // SDPLIB optimum, SDPA convention
  EXPECT_NEAR(SummaryValue(r.out, "primal objective"), ref, 1e-5);
  EXPECT_NEAR(SummaryValue(r.out, "dual objective"), ref, 1e-5);
  EXPECT_LT(SummaryValue(r.out, "relative gap"), 1e-6);
  for (const char *name : {"primal infeasibility", "dual infeasibility", "iterations", "seconds"})
    EXPECT_FALSE(std::isnan(SummaryValue(r.out, name))) << name;
  EXPECT_NE(r.out.find("\nstop reason: convergence test passed (1)"), std::string::npos);
  EXPECT_NE(r.out.find("\nsolution type: PDFeasible"), std::string::npos);
  EXPECT_NE(r.out.find("\noutcome: optimal\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nDIMACS errors: "), std::string::npos);
}

TEST(ZoltCli, RoundTripThroughWriteSdpaSolvesToTheSameOptimum) {
  const std::string written = TempPath("control1_rt.sdpa");
  CliResult a = RunCli(Sdplib("control1") + " --print 0 --write-sdpa '" + written + "'");
  ASSERT_EQ(a.status, 0) << a.out;
  CliResult b = RunCli("'" + written + "' --print 0");
  ASSERT_EQ(b.status, 0) << b.out;
  const double pa = SummaryValue(a.out, "primal objective"), pb = SummaryValue(b.out, "primal objective");
  EXPECT_NEAR(pa, 17.784627, 1e-4);
  EXPECT_NEAR(pa, pb, 1e-9 * std::fabs(pa));
  EXPECT_EQ(SummaryValue(a.out, "iterations"), SummaryValue(b.out, "iterations"));
}

TEST(ZoltCli, SolutionFileHoldsYAndEveryBlock) {
  const std::string sol = TempPath("tiny.sol"), in = TempPath("tiny.dat-s");
  // min x1 + x2 with diag(x1, x2) >= diag(1, 2) and [x1 1; 1 x2] >= 0.
  WriteFile(in, "2\n2\n2 -2\n1 1\n0 1 1 2 -1\n1 1 1 1 1\n2 1 2 2 1\n0 2 1 1 1\n0 2 2 2 2\n1 2 1 1 1\n2 2 2 2 1\n");
  CliResult r = RunCli("'" + in + "' --print 0 --gaptol 1e-9 -o '" + sol + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(SummaryValue(r.out, "primal objective"), 3.0, 1e-6);
  std::istringstream f(ReadFileText(sol));
  std::string line, word;
  std::vector<std::string> data;
  while (std::getline(f, line))
    if (!line.empty() && line[0] != '#') data.push_back(line);
  ASSERT_EQ(data.size(), 1u + 2u + 1u + 2u + 1u + 2u) << ReadFileText(sol);
  EXPECT_EQ(data[0], "y 2");
  EXPECT_NEAR(std::stod(data[1]), -1.0, 1e-5);  // y = -x = (-1, -2)
  EXPECT_NEAR(std::stod(data[2]), -2.0, 1e-5);
  EXPECT_EQ(data[3], "block 1 2");
  EXPECT_EQ(data[6], "block 2 -2");
  // F_i . X = c_i: X_11 + (LP x)_1 = 1 and X_22 + (LP x)_2 = 1.
  double x11, x12, x21, x22;
  std::istringstream(data[4]) >> x11 >> x12;
  std::istringstream(data[5]) >> x21 >> x22;
  EXPECT_EQ(x12, x21);
  EXPECT_NEAR(x11 + std::stod(data[7]), 1.0, 1e-5);
  EXPECT_NEAR(x22 + std::stod(data[8]), 1.0, 1e-5);
}

TEST(ZoltCli, ExitStatusOfEveryOutcome) {
  const std::string bad = TempPath("bad.dat-s");
  WriteFile(bad, "2\n1\n2\n1 1\n0 1 1 1 1\n3 1 1 1 1\n");
  /* Finite entries whose squares overflow: the solver refuses the data. */
  const std::string huge = TempPath("huge.dat-s");
  WriteFile(huge, "1\n1\n-2\n1\n0 1 1 1 1\n1 1 1 1 1e308\n1 1 2 2 -1e308\n");
  struct Case {
    std::string args;
    int status;
    const char *text;
  } cases[] = {
      {Sdplib("truss1") + " --print 0", 0, "outcome: optimal"},
      {Sdplib("infp1") + " --print 0", 1, "outcome: primal infeasible"},
      {Sdplib("infd1") + " --print 0", 1, "outcome: dual infeasible"},
      {Sdplib("control1") + " --print 100 --maxit 3", 2, "ZOLT Terminated Due Maximum Number of Iterations"},
      {"'" + bad + "'", 3, "bad.dat-s:6: matrix number 3 outside 0 ... 2"},
      {"'" + TempPath("nothing.dat-s") + "'", 3, "cannot open"},
      {"'" + huge + "' --print 0", 5, "The data are too large"},
      {"", 4, "no input file"},
      {Sdplib("truss1") + " --gaptoll 1e-7", 4, "unknown option --gaptoll"},
      {Sdplib("truss1") + " --gaptol abc", 4, "needs a finite number"},
      {Sdplib("truss1") + " --maxit", 4, "needs a value"},
      {Sdplib("truss1") + " --threads=-1", 4, "--threads = -1 is out of range: it must lie in 0 ... 4096"},
      {Sdplib("truss1") + " --print 0 --threads 2", 0, "outcome: optimal"},
      {Sdplib("truss1") + " " + Sdplib("truss3"), 4, "more than one input file"},
      {"--help", 0, "--boundy"},
  };
  for (const auto &cs : cases) {
    CliResult r = RunCli(cs.args);
    EXPECT_EQ(r.status, cs.status) << cs.args << "\n" << r.out;
    EXPECT_NE(r.out.find(cs.text), std::string::npos) << cs.args << "\n" << r.out;
  }
}

TEST(ZoltCli, OptionsReachTheSolver) {
  // --print 0 silences table and stop message; --maxit bounds the count.
  CliResult r = RunCli(Sdplib("control1") + " --print 0 --maxit 4");
  EXPECT_EQ(r.out.find("Iter"), std::string::npos);
  EXPECT_EQ(r.out.find("ZOLT Terminated"), std::string::npos);
  EXPECT_EQ(SummaryValue(r.out, "iterations"), 4.0);
  // --printproblem writes input.sdpa in the working directory.
  std::remove((WorkDir() + "input.sdpa").c_str());
  r = RunCli(Sdplib("truss1") + " --print 0 --printproblem 1 --dloginfo 0 --logtime 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("PERFORMANCE SUMMARY"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileText(WorkDir() + "input.sdpa").rfind("6 \n7\n2 2 2 2 2 2 1 \n", 0), 0u);
  // The help lists every setting of the shared table, in its order, with its default.
  r = RunCli("--help");
  EXPECT_EQ(r.status, 0);
  int count = 0;
  const ZOLTSetting *table = ZOLTSettingTable(&count);
  size_t at = 0;
  for (int k = 0; k < count; k++) {
    const std::string option = std::string("\n  --") + table[k].name + " ";
    const size_t found = r.out.find(option, at);
    ASSERT_NE(found, std::string::npos) << option << " after position " << at << "\n" << r.out;
    const std::string line = r.out.substr(found + 1, r.out.find('\n', found + 1) - found - 1);
    EXPECT_NE(line.find(table[k].help), std::string::npos) << line;
    if (table[k].defaults[0]) EXPECT_NE(line.find(std::string("(default ") + table[k].defaults + ")"), std::string::npos) << line;
    at = found + 1;
  }
}

}  // namespace

namespace {

/* Inputs meant to break the command: sizes whose products overflow, memory
 * out of proportion to the file, huge tokens, writes that fail.  Each gets a
 * short message and an exit status, in bounded memory. */
TEST(ZoltCli, HostileInputsGetShortMessages) {
  auto blocks = [](int n) {
    std::string t = std::to_string(n) + "\n" + std::to_string(n) + "\n";
    for (int i = 0; i < n; i++) t += "1 ";
    t += "\n";
    for (int i = 0; i < n; i++) t += "1 ";
    t += "\n";
    for (int i = 1; i <= n; i++)
      t += "0 " + std::to_string(i) + " 1 1 -1\n" + std::to_string(i) + " " + std::to_string(i) + " 1 1 1\n";
    return t;
  };
  std::string manydiag = "1\n32769\n";
  for (int i = 0; i < 32769; i++) manydiag += "-65535 ";
  manydiag += "\n1\n1 1 1 1 1\n";
  struct Case {
    const char *name;
    std::string text;  /* the input file, "" for truss1 */
    std::string args, redirect;
    int status;
    const char *msg;
  } cases[] = {
      {"order46341", "1\n1\n46341\n1\n1 1 1 1 1\n", "", "2>&1", 5, "order46341.dat-s:3: the problem needs at least"},
      {"diagonal", manydiag, "", "2>&1", 3, "diagonal.dat-s:3: the diagonal blocks have more than 2147483647 rows"},
      {"m1e12", "1e12\n1\n1\n1\n", "", "2>&1", 3, "m1e12.dat-s:1: m '1e12' is out of range"},
      {"token", "1\n1\n1\n" + std::string(10000000, 'x') + "\n", "", "2>&1", 3, "(10000000 characters)"},
      {"blocks6000", blocks(6000), "--print 0", "2>&1", 0, "outcome: optimal"},
      {"maxit", "", "--maxit 1e300", "2>&1", 4, "--maxit = 1e+300 is too large for an integer setting"},
      {"unwritable", "", "--print 0 -o /nonexistent/dir/x.sol", "2>&1", 4, "cannot write /nonexistent/dir/x.sol"},
      {"fullsolution", "", "--print 0 -o /dev/full", "2>&1", 4, "cannot write /dev/full"},
      {"fullproblem", "", "--print 0 --write-sdpa /dev/full", "2>&1", 4, "cannot write /dev/full"},
      {"fullstdout", "", "", "2>&1 >/dev/full", 5, "cannot write the output"},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.name);
    std::string file = Sdplib("truss1");
    if (!cs.text.empty()) {
      const std::string path = TempPath(std::string(cs.name) + ".dat-s");
      WriteFile(path, cs.text);
      file = "'" + path + "'";
    }
    CliResult r = RunCli(file + " " + cs.args, cs.redirect);
    EXPECT_EQ(r.status, cs.status) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find(cs.msg), std::string::npos) << r.out.substr(0, 2000);
    if (cs.status != 0) EXPECT_LT(r.out.size(), 1000u) << r.out.substr(0, 2000);
  }
  /* Memory follows the entries: 6000 blocks of order 1 (200 KB of input)
   * took 2.5 GB when every block held a list per variable. */
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 400L * 1024) << "peak KB of the command";
}

}  // namespace
