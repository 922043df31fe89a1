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
#include <cstdlib>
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
      // Repeated entries add up in file order; the line is where the sum overflows.
      {std::string(kHeader) + "0 1 1 1 1e308\n0 1 1 1 1e308\n", 6,
       "the repeated entries (1,1) of F_0 block 1 add up to a value that is not finite"},
      {std::string(kHeader) + "1 1 2 1 -1e308\n0 1 1 1 1\n1 1 1 2 -1e308\n", 7, "(1,2) of F_1 block 1 add up"},
      {std::string(kHeader) + "2 2 1 1 1e308\n2 2 1 1 -1e308\n2 2 1 1 1e308\n2 2 1 1 1e308\n", 8,
       "(1,1) of F_2 block 2 add up"},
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
      "\n"
      "1 1 2 2 1e308\n"     // repeated entries whose sum, in file order, stays finite
      "1 1 2 2 -1e308\n"
      "1 1 2 2 1e308\n";
  SDPAProblem p;
  std::string err;
  ASSERT_EQ(ReadString(text, &p, &err), 0) << err;
  EXPECT_EQ(p.m, 2);
  EXPECT_EQ(p.blocksize, (std::vector<int>{2, -2}));
  EXPECT_EQ(p.c, (std::vector<double>{1.0, 0.5}));
  ASSERT_EQ(p.entries.size(), 8u);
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
  // A_1 sums its repeated (2,2) in file order: 1e308, not 1e308 + 1e308.
  y[0] = -1.0;
  ASSERT_EQ(SDPConeComputeS(d.sdpcone, 0, 1.0, y, 2, 0.0, 2, s.data(), 3), 0);
  EXPECT_EQ(s[0], 2.0);
  EXPECT_EQ(s[2], 1e308);
  ASSERT_NE(d.lpcone, nullptr);
  std::vector<double> col(2);
  ASSERT_EQ(LPConeGetData(d.lpcone, 2, col.data(), 2), 0);
  EXPECT_EQ(col, (std::vector<double>{0.0, 2.0}));
  ZOLTDestroy(d.zolt);
}

/* An integer field is any number strtod reads as a whole number: digits with
 * a sign or leading zeros, ten digits and more, a point or an exponent. */
TEST(SDPAReader, IntegerFieldsInEveryForm) {
  for (const char *two : {"2", "+2", "02", "0000000002", "00000000002", "2.0", "2e0", "0.2e1", "0x2"}) {
    SCOPED_TRACE(two);
    const std::string text = std::string(kHeader) + "-0 1 1 " + two + " 1.5\n" + two + " " + two + " 1 1 4\n";
    SDPAProblem p;
    std::string err;
    ASSERT_EQ(ReadString(text, &p, &err), 0) << err;
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(std::make_tuple(p.entries[0].mat, p.entries[0].blk, p.entries[0].i, p.entries[0].j),
              std::make_tuple(0, 0, 0, 1));
    EXPECT_EQ(std::make_tuple(p.entries[1].mat, p.entries[1].blk, p.entries[1].i, p.entries[1].j),
              std::make_tuple(2, 1, 0, 0));
  }
  for (const char *bad : {"+", "-", "2a", "2-", "--2", "+-2", "99999999999"}) {
    SCOPED_TRACE(bad);
    SDPAProblem p;
    std::string err;
    EXPECT_NE(ReadString(std::string(kHeader) + "0 1 1 " + bad + " 1.0\n", &p, &err), 0);
    EXPECT_NE(err.find("t.dat-s:5: column "), std::string::npos) << err;
  }
}

TEST(SDPAReader, MissingFileIsAnErrorNamingIt) {
  SDPAProblem p;
  std::string err;
  const std::string path = TempPath("does_not_exist.dat-s");
  EXPECT_NE(SDPAReadFile(path.c_str(), &p, &err), 0);
  EXPECT_EQ(err.compare(0, path.size(), path), 0) << err;
  EXPECT_NE(err.find("cannot open"), std::string::npos);
}

TEST(SDPAReader, AWordAfterTheBlockSizesEndsTheirLine) {
  // SDPA's own example file writes "2 = bLOCKsTRUCT"; a number there is one too many.
  SDPAProblem p;
  std::string err;
  ASSERT_EQ(ReadString("3 = mDIM\n1 = nBLOCK\n2 = bLOCKsTRUCT\n{48, -8, 20}\n0 1 1 1 -11\n", &p, &err), 0) << err;
  EXPECT_EQ(p.blocksize, (std::vector<int>{2}));
  EXPECT_NE(ReadString("3\n1\n2 2 = bLOCKsTRUCT\n{48, -8, 20}\n", &p, &err), 0);
  EXPECT_NE(err.find("t.dat-s:3: expected 1 block sizes, found 4"), std::string::npos) << err;
}

/* The sizes alone come from the head as the whole reader reads them: comments,
 * words after the numbers, braces; what follows them is not read; the
 * sizes' own faults are the reader's. */
TEST(SDPAReader, SizesAloneAreTheHeadsSizes) {
  SDPAProblem p;
  std::string err;
  const std::string path = TempPath("sizes.dat-s");
  WriteFile(path, "\"a comment\n* another\n1107 = mdim\n3 = nblocks\n{150, -4, 20}\nnot costs\n");
  ASSERT_EQ(SDPAReadSizes(path.c_str(), &p, &err), 0) << err;
  EXPECT_EQ(p.m, 1107);
  EXPECT_EQ(p.blocksize, (std::vector<int>{150, -4, 20}));
  EXPECT_NE(SDPAReadFile(path.c_str(), &p, &err), 0);
  WriteFile(path, "3\n2\n4 0\n");
  EXPECT_NE(SDPAReadSizes(path.c_str(), &p, &err), 0);
  EXPECT_NE(err.find("block size 0"), std::string::npos) << err;
  const std::string missing = TempPath("does_not_exist.dat-s");
  EXPECT_NE(SDPAReadSizes(missing.c_str(), &p, &err), 0);
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
  /* Only the first MiB is read, cut after its last line: entries beyond it
   * do not matter, and a list of block sizes that runs past it is an error,
   * never sizes from a number cut in two. */
  std::string big = "3\n1\n2\n";
  while (big.size() < (3u << 19)) big += "1 1 1 1 1.0\n";
  WriteFile(path, big);
  ASSERT_EQ(SDPAReadSizes(path.c_str(), &p, &err), 0) << err;
  EXPECT_EQ(p.m, 3);
  EXPECT_EQ(p.blocksize, (std::vector<int>{2}));
  std::string many = "1\n400000\n";
  for (int k = 0; k < 400000; k++) many += "12 ";
  WriteFile(path, many + "\n");
  err.clear();
  EXPECT_NE(SDPAReadSizes(path.c_str(), &p, &err), 0);
  EXPECT_NE(err.find(":2: unexpected end of file: expected the block sizes"), std::string::npos) << err;
}

TEST(SDPAReader, UnixWindowsAndOldMacLineEndsGiveTheSameProblemAndLines) {
  const std::string unix_text = "\"comment\n2\n2\n2 -1\n1 0.5\n\n0 1 1 1 -1\n1 1 1 2 0.5\n2 2 1 1 1\n";
  const std::string bad_text = "2\n2\n2 -1\n1 0.5\n\n0 1 1 1 -1\n1 3 1 1 1\n";
  auto with = [](std::string t, const char *end) {
    std::string out;
    for (char ch : t) out += ch == '\n' ? std::string(end) : std::string(1, ch);
    return out;
  };
  SDPAProblem want;
  std::string err;
  ASSERT_EQ(ReadString(unix_text, &want, &err), 0) << err;
  for (const char *end : {"\r\n", "\r"}) {
    SCOPED_TRACE(end[1] ? "CRLF" : "CR");
    SDPAProblem p;
    ASSERT_EQ(ReadString(with(unix_text, end), &p, &err), 0) << err;
    EXPECT_EQ(p.m, want.m);
    EXPECT_EQ(p.blocksize, want.blocksize);
    EXPECT_EQ(p.c, want.c);
    ASSERT_EQ(p.entries.size(), want.entries.size());
    for (size_t k = 0; k < p.entries.size(); k++) {
      EXPECT_EQ(std::make_tuple(p.entries[k].mat, p.entries[k].blk, p.entries[k].i, p.entries[k].j, p.entries[k].value),
                std::make_tuple(want.entries[k].mat, want.entries[k].blk, want.entries[k].i, want.entries[k].j,
                                want.entries[k].value));
    }
    EXPECT_NE(ReadString(with(bad_text, end), &p, &err), 0);
    EXPECT_EQ(err, "t.dat-s:7: block number 3 outside 1 ... 2");
  }
}

/* The problem as an SDPA dense file, written here from its entries: every
 * F_k in full, block by block, in SDPA's punctuation. */
std::string DenseText(const SDPAProblem &p) {
  std::map<std::tuple<int, int, int, int>, double> v;
  for (const auto &e : p.entries) {
    v[{e.mat, e.blk, e.i, e.j}] += e.value;
    if (e.i != e.j) v[{e.mat, e.blk, e.j, e.i}] += e.value;
  }
  std::ostringstream out;
  out.precision(17);
  out << "\"written by the test\n" << p.m << " = mDIM\n" << p.blocksize.size() << " = nBLOCK\n";
  for (int n : p.blocksize) out << n << " ";
  out << "= bLOCKsTRUCT\n{";
  for (double c : p.c) out << c << ", ";
  out << "}\n";
  for (int k = 0; k <= p.m; k++) {
    out << "{\n";
    for (size_t b = 0; b < p.blocksize.size(); b++) {
      const int n = p.blocksize[b];
      auto at = [&](int i, int j) {
        auto it = v.find({k, (int)b, i, j});
        return it == v.end() ? 0.0 : it->second;
      };
      if (n < 0) {
        out << "  {";
        for (int i = 0; i < -n; i++) out << at(i, i) << (i + 1 < -n ? ", " : "}\n");
        continue;
      }
      out << "  {";
      for (int i = 0; i < n; i++) {
        out << "{";
        for (int j = 0; j < n; j++) out << at(i, j) << (j + 1 < n ? "," : "}");
        out << (i + 1 < n ? ", " : "}\n");
      }
    }
    out << "}\n";
  }
  return out.str();
}

// Sums the entries of a problem by (matrix, block, i, j), dropping zeros.
std::map<std::tuple<int, int, int, int>, double> Normalised(const SDPAProblem &p) {
  std::map<std::tuple<int, int, int, int>, double> out;
  for (const auto &e : p.entries) out[{e.mat, e.blk, e.i, e.j}] += e.value;
  for (auto it = out.begin(); it != out.end();) it = it->second == 0.0 ? out.erase(it) : std::next(it);
  return out;
}

TEST(SDPAReader, DenseFilesGiveTheProblemsOfTheirSparseForms) {
  for (const char *name : {"truss1", "control1", "arch0", "hinf1", "qap5"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(ZOLT_SDPLIB_DIR) + "/" + name + ".dat-s";
    SDPAProblem p, q, r;
    std::string err;
    ASSERT_EQ(SDPAReadFile(path.c_str(), &p, &err), 0) << err;
    const std::string dense = TempPath(std::string(name) + ".dat");
    WriteFile(dense, DenseText(p));
    ASSERT_EQ(SDPAReadFile(dense.c_str(), &q, &err), 0) << err;  // by its name
    EXPECT_EQ(p.m, q.m);
    EXPECT_EQ(p.c, q.c);
    EXPECT_EQ(p.blocksize, q.blocksize);
    EXPECT_EQ(Normalised(p), Normalised(q));
    const std::string renamed = TempPath(std::string(name) + ".txt");
    WriteFile(renamed, DenseText(p));
    ASSERT_EQ(SDPAReadFile(renamed.c_str(), &r, &err, SDPA_DENSE), 0) << err;
    EXPECT_EQ(Normalised(p), Normalised(r));
  }
}

TEST(SDPAReader, MalformedDenseFilesNameTheirLine) {
  const std::string head = "2\n2\n2 -1\n1 0.5\n";  // F_k: 4 entries of block 1, 1 of block 2
  struct Case {
    std::string text;
    int line;
    const char *msg;
  } cases[] = {
      {head, 4, "unexpected end of file: expected F_0 block 1 entry (1,1)"},
      {head + "{ {1, 0}, {0, 1} }\n", 5, "unexpected end of file: expected F_0 block 2 entry (1,1)"},
      {head + "{ {1, 0}, {0, 1} } {2}\n{ {1, 0}, {0, x} } {0}\n", 6, "F_1 block 1 entry (2,2) is not a number: 'x'"},
      {head + "{ {1, 0},\n {0.5, 1} } {2}\n", 6, "F_0 block 1 is not symmetric: entry (1,2) is 0, entry (2,1) 0.5"},
      {head + "1 0 0 1 2\n1 0 0 1 0\n0 1 1 0 inf\n", 7, "F_2 block 2 entry (1,1) is not finite: 'inf'"},
      {head + "1 0 0 1 2\n1 0 0 1 0\n0 1 1 0 1 7\n", 7, "more numbers than F_0 ... F_2 need (extra '7')"},
      {head + "1 0 0 1 2\n1 0 0 1 0\n0 1 1 0 1\n\n{8}\n", 9, "more numbers than F_0 ... F_2 need (extra '8')"},
      {"2\n1\n2 -1\n1 0.5\n", 3, "expected 1 block sizes, found 2"},
  };
  for (const auto &cs : cases) {
    SDPAProblem p;
    std::string err;
    EXPECT_NE(SDPAReadText(cs.text.data(), cs.text.size(), "t.dat", &p, &err, SDPA_DENSE), 0) << cs.text;
    const std::string prefix = "t.dat:" + std::to_string(cs.line) + ": ";
    EXPECT_EQ(err.compare(0, prefix.size(), prefix), 0) << "got: " << err << "\nfor: " << cs.text;
    EXPECT_NE(err.find(cs.msg), std::string::npos) << "got: " << err << "\nfor: " << cs.text;
  }
  /* A block of the largest order with two numbers: memory follows what is read. */
  SDPAProblem p;
  std::string err, big = "1\n1\n65535\n1\n1 2\n";
  EXPECT_NE(SDPAReadText(big.data(), big.size(), "t.dat", &p, &err, SDPA_DENSE), 0);
  EXPECT_NE(err.find("t.dat:5: unexpected end of file: expected F_0 block 1 entry (1,3)"), std::string::npos) << err;
}

TEST(SDPASolutionFile, LinesAreCheckedAgainstTheProblem) {
  SDPAProblem p;
  std::string err;
  ASSERT_EQ(ReadString(kHeader, &p, &err), 0) << err;  // m = 2, blocks 2 and -1
  struct Case {
    std::string text;
    int line;  /* 0: accepted */
    const char *msg;
  } cases[] = {
      {"1 2\n1 1 1 2 0.5\n2 2 1 1 3\n", 0, ""},
      {"1\n2\n\n2 1 2 2 1e-3\n", 0, ""},
      {"1\n", 1, "unexpected end of file: expected 2 values of x, found 1"},
      {"1 2 3\n", 1, "expected 2 values of x, found more"},
      {"1 nan\n", 1, "value of x is not finite"},
      {"1 2\n1 1 1 2\n", 2, "expected 5 fields 'matrix block i j value', found 4"},
      {"1 2\n3 1 1 1 1\n", 2, "matrix must be 1 (the dual slack) or 2 (X), not '3'"},
      {"1 2\n1 3 1 1 1\n", 2, "block number 3 outside 1 ... 2"},
      {"1 2\n2 1 1 3 1\n", 2, "entry (1,3) outside block 1 of order 2"},
      {"1 2\n2 2 1 2 1\n", 2, "outside block 2 of order 1"},
      {"1 2\n2 1 1 1 x\n", 2, "value is not a number: 'x'"},
  };
  for (const auto &cs : cases) {
    SDPASolution s;
    const int info = SDPAReadSolutionText(cs.text.data(), cs.text.size(), "t.sol", p, &s, &err);
    if (cs.line == 0) {
      EXPECT_EQ(info, 0) << err;
      EXPECT_EQ(s.x, (std::vector<double>{1.0, 2.0}));
      continue;
    }
    EXPECT_NE(info, 0) << cs.text;
    const std::string prefix = "t.sol:" + std::to_string(cs.line) + ": ";
    EXPECT_EQ(err.compare(0, prefix.size(), prefix), 0) << "got: " << err << "\nfor: " << cs.text;
    EXPECT_NE(err.find(cs.msg), std::string::npos) << "got: " << err << "\nfor: " << cs.text;
  }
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

/* Runs the command in the work directory, after env (an env(1) prefix) when
 * given; by default both streams are read. */
CliResult RunCli(const std::string &args, const std::string &redirect = "2>&1", const std::string &env = "") {
  const std::string cmd = "cd '" + WorkDir() + "' && " + env + " '" + ZOLT_CLI + "' " + args + " " + redirect;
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
  const std::string first = std::string("ZOLT ") + ZOLT_VERSION +
                            ": m = 6, 7 blocks (7 semidefinite of order up to 2), 26 nonzeros\n";
  EXPECT_EQ(r.out.rfind(first, 0), 0u) << r.out;
  const std::string header =
      "Iter   PP Objective      DD Objective     PInfeas   DInfeas     Nu     StepLength   Pnrm     Time\n";
  EXPECT_EQ(r.out.find(header), first.size()) << r.out;
  /* The time column: seconds since the solve started, after the table's own columns. */
  const size_t row0 = r.out.find(std::string(97, '-') + "\n0  ");
  ASSERT_NE(row0, std::string::npos) << r.out;
  const std::string line0 = r.out.substr(row0 + 98, r.out.find('\n', row0 + 98) - row0 - 98);
  EXPECT_EQ(line0.size(), 97u) << line0;
  EXPECT_GE(std::strtod(line0.c_str() + 89, nullptr), 0.0) << line0;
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

/* The data lines of a solution file: x, then (matrix, block, i, j) -> value. */
struct SolutionLines {
  std::vector<double> x;
  std::map<std::tuple<int, int, int, int>, double> entries;
  bool wellformed = true;
};

SolutionLines ReadSolutionLines(const std::string &path) {
  SolutionLines s;
  std::istringstream f(ReadFileText(path));
  std::string line;
  if (!std::getline(f, line)) s.wellformed = false;
  std::istringstream first(line);
  double v;
  while (first >> v) s.x.push_back(v);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    int k, b, i, j;
    std::string rest;
    if (!(in >> k >> b >> i >> j >> v) || (in >> rest) || i > j || (k != 1 && k != 2)) s.wellformed = false;
    s.entries[{k, b, i, j}] = v;
  }
  return s;
}

TEST(ZoltCli, SolutionFileHasTheLayoutOfCSDPs) {
  const std::string sol = TempPath("tiny.sol"), in = TempPath("tiny.dat-s");
  // min x1 + x2 with diag(x1, x2) >= diag(1, 2) and [x1 1; 1 x2] >= 0:
  // x = (1, 2), dual slack Z = diag(0, 0) and [1 1; 1 2].
  WriteFile(in, "2\n2\n2 -2\n1 1\n0 1 1 2 -1\n1 1 1 1 1\n2 1 2 2 1\n0 2 1 1 1\n0 2 2 2 2\n1 2 1 1 1\n2 2 2 2 1\n");
  CliResult r = RunCli("'" + in + "' --print 0 --gaptol 1e-9 -o '" + sol + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(SummaryValue(r.out, "primal objective"), 3.0, 1e-6);
  const SolutionLines s = ReadSolutionLines(sol);
  ASSERT_TRUE(s.wellformed) << ReadFileText(sol);
  ASSERT_EQ(s.x.size(), 2u);
  EXPECT_NEAR(s.x[0], 1.0, 1e-5);  // the SDPA variables x = -y
  EXPECT_NEAR(s.x[1], 2.0, 1e-5);
  auto at = [&](int k, int b, int i, int j) {
    auto it = s.entries.find({k, b, i, j});
    return it == s.entries.end() ? 0.0 : it->second;
  };
  // Z = F_1 x_1 + F_2 x_2 - F_0, from the written x.
  EXPECT_DOUBLE_EQ(at(1, 1, 1, 1), s.x[0]);
  EXPECT_DOUBLE_EQ(at(1, 1, 1, 2), 1.0);
  EXPECT_DOUBLE_EQ(at(1, 1, 2, 2), s.x[1]);
  EXPECT_DOUBLE_EQ(at(1, 2, 1, 1), s.x[0] - 1.0);
  EXPECT_DOUBLE_EQ(at(1, 2, 2, 2), s.x[1] - 2.0);
  // F_i . X = c_i: X_11 + (diagonal X)_1 = 1 and X_22 + (diagonal X)_2 = 1, X positive semidefinite.
  EXPECT_NEAR(at(2, 1, 1, 1) + at(2, 2, 1, 1), 1.0, 1e-6);
  EXPECT_NEAR(at(2, 1, 2, 2) + at(2, 2, 2, 2), 1.0, 1e-6);
  EXPECT_GE(at(2, 1, 1, 1) * at(2, 1, 2, 2) - at(2, 1, 1, 2) * at(2, 1, 1, 2), -1e-9);
  // F_0 . X = the dual objective: -2 X_12 + (diagonal X)_1 + 2 (diagonal X)_2.
  EXPECT_NEAR(-2 * at(2, 1, 1, 2) + at(2, 2, 1, 1) + 2 * at(2, 2, 2, 2), SummaryValue(r.out, "dual objective"), 1e-6);
}

TEST(ZoltCli, StartFromOwnSolutionFileConvergesInFewIterations) {
  for (const char *name : {"truss1", "control1", "theta1", "qap5"}) {
    SCOPED_TRACE(name);
    const std::string sol = TempPath(std::string(name) + ".sol");
    CliResult cold = RunCli(Sdplib(name) + " --print 0 -o '" + sol + "'");
    ASSERT_EQ(cold.status, 0) << cold.out;
    CliResult warm = RunCli(Sdplib(name) + " --print 0 --init '" + sol + "'");
    ASSERT_EQ(warm.status, 0) << warm.out;
    EXPECT_LE(SummaryValue(warm.out, "iterations"), 4.0) << warm.out;
    EXPECT_LT(SummaryValue(warm.out, "iterations"), SummaryValue(cold.out, "iterations"));
    const double a = SummaryValue(cold.out, "primal objective"), b = SummaryValue(warm.out, "primal objective");
    EXPECT_NEAR(a, b, 1e-6 * (1 + std::fabs(a)));
  }
}

/* CSDP (Debian's coinor-csdp) as the peer that reads and writes the same
 * files: it accepts ZOLT's solution as its start, and ZOLT starts from its. */
TEST(ZoltCli, SolutionFilesAreExchangedWithCSDP) {
  if (std::system("command -v csdp >/dev/null 2>&1") != 0) GTEST_SKIP() << "csdp is not installed";
  for (const char *name : {"truss1", "control1", "arch0"}) {
    SCOPED_TRACE(name);
    const std::string zsol = TempPath(std::string(name) + ".zolt.sol"), csol = TempPath(std::string(name) + ".csdp.sol");
    ASSERT_EQ(RunCli(Sdplib(name) + " --print 0 -o '" + zsol + "'").status, 0);
    const std::string csdp = "csdp " + Sdplib(name) + " '" + csol + "' '" + zsol + "' 2>&1";
    FILE *f = popen(csdp.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    const int st = pclose(f);
    EXPECT_NE(out.find("Success: SDP solved"), std::string::npos) << out;  // also "Partial Success"
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) <= 3) << out;
    CliResult r = RunCli(Sdplib(name) + " --print 0 --init '" + csol + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    const SolutionLines s = ReadSolutionLines(csol);
    ASSERT_TRUE(s.wellformed);
  }
}

TEST(ZoltCli, StartFilesThatDoNotFitTheProblemAreRefused) {
  const std::string bad = TempPath("bad.sol");
  WriteFile(bad, "1 2 3 4 5 6\n2 8 1 1 1\n");
  CliResult r = RunCli(Sdplib("truss1") + " --print 0 --init '" + bad + "'");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("bad.sol:2: block number 8 outside 1 ... 7"), std::string::npos) << r.out;
  r = RunCli(Sdplib("truss1") + " --print 0 --init '" + TempPath("none.sol") + "'");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("none.sol: cannot open"), std::string::npos) << r.out;
  r = RunCli(Sdplib("truss1") + " --init");
  EXPECT_EQ(r.status, 4) << r.out;
  EXPECT_NE(r.out.find("option --init needs a file name"), std::string::npos) << r.out;
}

TEST(ZoltCli, DenseFileSolvesAsItsSparseForm) {
  SDPAProblem p;
  std::string err;
  const std::string path = std::string(ZOLT_SDPLIB_DIR) + "/control1.dat-s";
  ASSERT_EQ(SDPAReadFile(path.c_str(), &p, &err), 0) << err;
  const std::string dense = TempPath("control1.dat"), other = TempPath("control1.dense");
  WriteFile(dense, DenseText(p));
  WriteFile(other, DenseText(p));
  CliResult a = RunCli(Sdplib("control1") + " --print 0");
  CliResult b = RunCli("'" + dense + "' --print 0");
  CliResult c = RunCli("--dense '" + other + "' --print 0");
  ASSERT_EQ(a.status, 0) << a.out;
  for (const CliResult *r : {&b, &c}) {
    ASSERT_EQ(r->status, 0) << r->out;
    EXPECT_EQ(SummaryValue(r->out, "primal objective"), SummaryValue(a.out, "primal objective"));
    EXPECT_EQ(SummaryValue(r->out, "iterations"), SummaryValue(a.out, "iterations"));
  }
  CliResult d = RunCli("'" + other + "' --print 0");  // read as sparse: a clear error
  EXPECT_EQ(d.status, 3) << d.out;
  EXPECT_NE(d.out.find("control1.dense:"), std::string::npos) << d.out;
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
      {"'" + WorkDir() + "' --print 0", 3, "cannot read: Is a directory"},
      {Sdplib("truss1") + " --print 0 --init '" + WorkDir() + "'", 3, "cannot read: Is a directory"},
      {"'" + huge + "' --print 0", 5, "The data are too large"},
      {"", 4, "no input file"},
      {Sdplib("truss1") + " --gaptoll 1e-7", 4, "unknown option --gaptoll"},
      {Sdplib("truss1") + " --gaptoll", 4, "unknown option --gaptoll"},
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

/* A run on several threads of a problem of order 150 or more starts again
 * with idle OpenMP threads that sleep (libgomp prints its settings at each
 * start with OMP_DISPLAY_ENV): not on one thread, not for a small problem,
 * not where the environment chose a policy, not from a pipe. */
TEST(ZoltCli, SeveralThreadsOnALargeProblemLetIdleThreadsSleep) {
  const std::string clean = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_DISPLAY_ENV=verbose";
  auto restarted = [](const CliResult &r) { return r.out.find("GOMP_SPINCOUNT = '0'") != std::string::npos; };
  /* The summary up to its time. */
  auto summary = [](const CliResult &r) {
    const size_t from = r.out.find("\nprimal objective: ");
    return from == std::string::npos ? std::string() : r.out.substr(from, r.out.find("\nseconds: ") - from);
  };
  const std::string args = " --print 0 --maxit 2 --threads 2";
  CliResult r = RunCli(Sdplib("theta2") + args, "2>&1", clean);
  if (r.out.find("GOMP_SPINCOUNT") == std::string::npos) GTEST_SKIP() << "the OpenMP runtime is not libgomp";
  EXPECT_TRUE(restarted(r)) << r.out;
  EXPECT_EQ(SummaryValue(r.out, "iterations"), 2.0) << r.out;
  const std::string same = summary(r);
  struct Case {
    const char *what;
    std::string args, env;
  } cases[] = {
      {"one thread", Sdplib("theta2") + " --print 0 --maxit 2 --threads 1", clean},
      {"a policy chosen", Sdplib("theta2") + args, clean + " OMP_WAIT_POLICY=active"},
      {"a spin count chosen", Sdplib("theta2") + args, clean + " GOMP_SPINCOUNT=1000"},
      {"a pipe", "/dev/stdin" + args, "cat " + Sdplib("theta2") + " | " + clean},
  };
  for (const Case &c : cases) {
    r = RunCli(c.args, "2>&1", c.env);
    EXPECT_FALSE(restarted(r)) << c.what << "\n" << r.out;
    EXPECT_EQ(summary(r), same) << c.what;
  }
  r = RunCli(Sdplib("theta1") + args, "2>&1", clean); /* order 104 */
  EXPECT_FALSE(restarted(r)) << r.out;
  EXPECT_EQ(SummaryValue(r.out, "iterations"), 2.0) << r.out;
  r = RunCli(Sdplib("arch0") + args, "2>&1", clean); /* order 174 */
  EXPECT_TRUE(restarted(r)) << r.out;
}

TEST(ZoltCli, OptionsReachTheSolver) {
  // --print 0 silences table and stop message; --maxit bounds the count.
  CliResult r = RunCli(Sdplib("control1") + " --print 0 --maxit 4");
  EXPECT_EQ(r.out.find("Iter"), std::string::npos);
  EXPECT_EQ(r.out.find("ZOLT Terminated"), std::string::npos);
  EXPECT_EQ(SummaryValue(r.out, "iterations"), 4.0);
  // --printproblem FILE writes FILE, its name taken as a plain path (no
  // format directives, blanks kept, a leading '-' is no option), and no input.sdpa.
  std::remove((WorkDir() + "input.sdpa").c_str());
  for (const char *name : {"problem %s %d.sdpa", "-p.sdpa", "1"}) {
    SCOPED_TRACE(name);
    const std::string path = WorkDir() + name;
    std::remove(path.c_str());
    r = RunCli(Sdplib("truss1") + " --print 0 --printproblem '" + path + "' --dloginfo 0 --logtime 1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("PERFORMANCE SUMMARY"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ZOLT Solve           1 "), std::string::npos) << "the events are timed" << r.out;
    EXPECT_EQ(ReadFileText(path).rfind("6 \n7\n2 2 2 2 2 2 1 \n", 0), 0u);
  }
  r = RunCli("--printproblem=input.sdpa " + Sdplib("truss1") + " --print 0");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFileText(WorkDir() + "input.sdpa").rfind("6 \n7\n2 2 2 2 2 2 1 \n", 0), 0u);
  r = RunCli("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("zolt ") + ZOLT_VERSION + "\n");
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
    const std::string name = table[k].name;
    if (name == "fastblas" || name == "xmaker") {
      EXPECT_NE(line.find("accepted and ignored here"), std::string::npos) << line;
      at = found + 1;
      continue;
    }
    if (name == "printproblem") {
      EXPECT_NE(line.find("--printproblem FILE"), std::string::npos) << line;
      at = found + 1;
      continue;
    }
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
  /* A start whose slack overflows (x = -1e160 against a coefficient 1e150)
   * has no finite shift; the search for one never ended. */
  const std::string overflowstart = TempPath("overflow.sol");
  WriteFile(overflowstart, "-1e160\n");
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
      {"fullhelp", "", "--help", "2>&1 >/dev/full", 5, "cannot write the output"},
      {"fullversion", "", "--version", "2>&1 >/dev/full", 5, "cannot write the output"},
      {"overflowstart", "1\n1\n-1\n1\n0 1 1 1 1\n1 1 1 1 1e150\n", "--print 0 --init '" + overflowstart + "'",
       "2>&1", 0, "outcome: optimal"},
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

/* Blocks of order 1 cost little each, but some 1.5 KB: a file of a few tens
 * of MB declaring more of them than the machine's memory can hold is refused
 * before they are made (the estimate counted 32 bytes a block, and such a
 * file took the machine's memory).  After the test above: its child's peak
 * memory must not count this one's. */
TEST(ZoltCli, MoreBlocksThanTheMemoryHoldsAreRefused) {
  const double memory = (double)sysconf(_SC_PHYS_PAGES) * (double)sysconf(_SC_PAGE_SIZE);
  if (!(memory > 0) || memory > 80e9) GTEST_SKIP() << "the file would be too large for a test";
  const long n = (long)(memory / 2048.0) + 1;
  std::string text = "1\n" + std::to_string(n) + "\n";
  text.reserve(text.size() + 2 * (size_t)n + 8);
  for (long k = 0; k < n; k++) text += "1 ";
  text += "\n1\n";
  const std::string path = TempPath("manyblocks.dat-s");
  WriteFile(path, text);
  /* A command without the check would take the machine's memory: its own
   * is capped (the sanitizer's runtime reserves far more address space than
   * it uses, and caps the resident memory instead). */
#ifdef __SANITIZE_ADDRESS__
  const char *asan = std::getenv("ASAN_OPTIONS");
  const std::string before = asan ? asan : "";
  setenv("ASAN_OPTIONS", (before + ":hard_rss_limit_mb=6000").c_str(), 1);
  CliResult r = RunCli("'" + path + "' --print 0");
  setenv("ASAN_OPTIONS", before.c_str(), 1);
#else
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  struct rlimit cap = old;
  cap.rlim_cur = std::min<rlim_t>(old.rlim_cur, (rlim_t)6 << 30);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
  CliResult r = RunCli("'" + path + "' --print 0");
  setrlimit(RLIMIT_AS, &old);
#endif
  EXPECT_EQ(r.status, 5) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("manyblocks.dat-s:3: the problem needs at least"), std::string::npos) << r.out.substr(0, 2000);
  std::remove(path.c_str());
}

}  // namespace
