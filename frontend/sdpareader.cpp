/* SDPA format reader, sparse and dense.
 *
 * Layout: comment lines (first non-blank character '"' or '*') before the
 * data; m (the rest of its line is ignored, as SDPA allows "m = mDIM"
 * style notes); the number of blocks (likewise); the block sizes (a word
 * after them ends the line); the m cost values; then, in the sparse format,
 * one line "matno blkno i j value" per nonzero, in the dense format every
 * matrix F_0 ... F_m in full.  The characters ,(){} count as blanks in the
 * block-size and cost lists, which may run over several lines, and in the
 * dense data.  Numbers are anything strtod accepts; integers must have
 * integral values.  Sparse entries below the diagonal are taken as their
 * mirror above it, and repeated entries add up. */
#include "sdpareader.h"
#include "zoltsettings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace {

/* Largest block order accepted: n(n+1)/2 must fit an int. */
constexpr int kMaxOrder = 65535;
/* Largest m: the solver's vectors hold m + 2 elements. */
constexpr long kMaxVariables = 2147483645L;

/* A token as quoted in a message: long ones are cut. */
std::string Quote(const std::string &t) {
  constexpr size_t kShown = 40;
  if (t.size() <= kShown) return "'" + t + "'";
  return "'" + t.substr(0, kShown) + "...' (" + std::to_string(t.size()) + " characters)";
}

struct Token {
  std::string text;
  int line;
};

class Parser {
 public:
  Parser(const char *text, size_t length, const char *name) : text_(text), len_(length), name_(name) {}

  /* m, the block sizes and the costs, which both formats share. */
  int ParseHeader(SDPAProblem *p, std::string *error);
  /* m and the block sizes alone, the start of the header. */
  int ParseSizes(SDPAProblem *p, std::string *error);
  /* The data after the header, in either format. */
  int ParseSparse(SDPAProblem *p, std::string *error);
  int ParseDense(SDPAProblem *p, std::string *error);
  /* A solution file of problem p. */
  int ParseSolution(const SDPAProblem &p, SDPASolution *s, std::string *error);

 private:
  int CheckSums(const SDPAProblem &p, const std::vector<int> &lines, std::string *error);
  bool AtEnd() const { return pos_ >= len_; }
  /* Next line (without its end) into out; false at end of text.  A line
   * ends with "\n", "\r\n" or a lone "\r" (old Mac files). */
  bool NextLine(std::string *out) {
    if (AtEnd()) return false;
    size_t start = pos_;
    while (pos_ < len_ && text_[pos_] != '\n' && text_[pos_] != '\r') pos_++;
    size_t end = pos_;
    if (pos_ < len_ && text_[pos_] == '\r') pos_++;
    if (pos_ < len_ && text_[pos_] == '\n') pos_++;
    out->assign(text_ + start, end - start);
    line_++;
    return true;
  }
  static bool Blank(char ch, bool punctuation) {
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v' || ch == '\0') return true;
    return punctuation && (ch == ',' || ch == '(' || ch == ')' || ch == '{' || ch == '}');
  }
  /* The tokens of s into out, reusing the strings already there (a file is
   * read a line at a time, most lines with as many tokens as the last). */
  static void Split(const std::string &s, bool punctuation, std::vector<std::string> *out) {
    size_t count = 0, i = 0, length = s.size();
    while (i < length) {
      while (i < length && Blank(s[i], punctuation)) i++;
      size_t start = i;
      while (i < length && !Blank(s[i], punctuation)) i++;
      if (i == start) break;
      if (count < out->size())
        (*out)[count].assign(s, start, i - start);
      else
        out->emplace_back(s, start, i - start);
      count++;
    }
    out->resize(count);
  }
  int Fail(std::string *error, int line, const std::string &msg) {
    *error = std::string(name_) + ":" + std::to_string(line) + ": " + msg;
    return 1;
  }
  int FailEnd(std::string *error, const std::string &what) {
    return Fail(error, line_ > 0 ? line_ : 1, "unexpected end of file: " + what);
  }
  /* The first line with data, skipping blank lines (and comments while in
   * the header); tokens into out. */
  bool NextDataLine(bool comments, bool punctuation, std::vector<std::string> *out) {
    std::string &s = linebuf_;
    while (NextLine(&s)) {
      size_t k = s.find_first_not_of(" \t\r\f\v");
      if (k == std::string::npos) continue;
      if (comments && (s[k] == '"' || s[k] == '*')) continue;
      Split(s, punctuation, out);
      if (out->empty()) continue;  // a line of punctuation only
      return true;
    }
    return false;
  }
  /* Reads `count` tokens starting on a new data line, over as many lines as
   * needed; the last line must hold nothing more. */
  int ReadList(int count, const char *what, std::vector<Token> *out, std::string *error) {
    out->clear();
    std::vector<std::string> toks;
    while ((int)out->size() < count) {
      if (!NextDataLine(false, true, &toks)) {
        return FailEnd(error, "expected " + std::to_string(count) + " " + what + ", found " +
                                  std::to_string(out->size()));
      }
      for (const auto &t : toks) {
        if ((int)out->size() == count) {
          return Fail(error, line_, "expected " + std::to_string(count) + " " + what +
                                        ", found more (extra " + Quote(t) + ")");
        }
        out->push_back({t, line_});
      }
    }
    return 0;
  }

  const char *text_;
  size_t len_;
  const char *name_;
  size_t pos_ = 0;
  int line_ = 0;
  std::string linebuf_; /* the line last read, kept for its capacity */
};

bool ParseDouble(const std::string &t, double *v) {
  if (t.empty()) return false;
  errno = 0;
  char *end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0') return false;
  *v = d;
  return true;
}

/* An integer written in any form strtod takes ("3", "3.0", "3e0"). */
bool ParseInt(const std::string &t, long *v) {
  /* Up to nine digits, with or without a sign: the common form, read
   * directly (strtod would give the same value). */
  size_t k = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (t.size() > k && t.size() - k <= 9) {
    long r = 0;
    size_t i = k;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') r = 10 * r + (t[i++] - '0');
    if (i == t.size()) {
      *v = t[0] == '-' ? -r : r;
      return true;
    }
  }
  double d;
  if (!ParseDouble(t, &d)) return false;
  if (!std::isfinite(d) || d != std::trunc(d) || d > INT_MAX || d < INT_MIN) return false;
  *v = (long)d;
  return true;
}

/* Why a token is no integer: not a number or fractional, or out of range. */
std::string NotAnInteger(const char *what, const std::string &t) {
  double d;
  if (ParseDouble(t, &d) && std::isfinite(d) && d == std::trunc(d))
    return std::string(what) + " " + Quote(t) + " is out of range";
  return std::string(what) + " is not an integer: " + Quote(t);
}

int Parser::ParseSizes(SDPAProblem *p, std::string *error) {
  std::vector<std::string> toks;
  long m = 0, nb = 0;
  if (!NextDataLine(true, true, &toks)) return FailEnd(error, "expected the number of constraint matrices m");
  if (!ParseInt(toks[0], &m)) return Fail(error, line_, NotAnInteger("m", toks[0]));
  if (m < 1) return Fail(error, line_, "m must be at least 1, not " + std::to_string(m));
  if (m > kMaxVariables) return Fail(error, line_, "m = " + std::to_string(m) + " is too large");
  if (!NextDataLine(true, true, &toks)) return FailEnd(error, "expected the number of blocks");
  if (!ParseInt(toks[0], &nb)) return Fail(error, line_, NotAnInteger("number of blocks", toks[0]));
  if (nb < 1) return Fail(error, line_, "number of blocks must be at least 1, not " + std::to_string(nb));

  std::vector<Token> list;
  /* The block sizes are one line; a word after them ("2 = bLOCKsTRUCT", as
   * in SDPA's own examples) ends the list.  The cost list may be wrapped. */
  if (!NextDataLine(false, true, &toks)) return FailEnd(error, "expected the block sizes");
  double ignored;
  if ((long)toks.size() > nb && !ParseDouble(toks[nb], &ignored)) toks.resize(nb);
  if ((long)toks.size() != nb) {
    return Fail(error, line_, "expected " + std::to_string(nb) + " block sizes, found " +
                                  std::to_string(toks.size()));
  }
  for (const auto &t : toks) list.push_back({t, line_});
  p->blocksize.clear();
  long diagonal = 0;
  for (const Token &t : list) {
    long n;
    if (!ParseInt(t.text, &n)) return Fail(error, t.line, NotAnInteger("block size", t.text));
    if (n == 0) return Fail(error, t.line, "block size 0");
    if (n > kMaxOrder || n < -kMaxOrder)
      return Fail(error, t.line, "block size " + std::to_string(n) + " too large (at most " +
                                     std::to_string(kMaxOrder) + ")");
    /* The diagonal blocks become one LP cone: their rows must fit an int. */
    if (n < 0 && (diagonal += -n) > INT_MAX)
      return Fail(error, t.line, "the diagonal blocks have more than " + std::to_string(INT_MAX) + " rows");
    p->blocksize.push_back((int)n);
  }
  p->sizeline = list.empty() ? line_ : list[0].line;
  p->m = (int)m;
  return 0;
}

int Parser::ParseHeader(SDPAProblem *p, std::string *error) {
  if (ParseSizes(p, error)) return 1;
  std::vector<Token> list;
  if (ReadList(p->m, "cost values", &list, error)) return 1;
  p->c.clear();
  for (const Token &t : list) {
    double v;
    if (!ParseDouble(t.text, &v)) return Fail(error, t.line, "cost value is not a number: " + Quote(t.text));
    if (!std::isfinite(v)) return Fail(error, t.line, "cost value is not finite: " + Quote(t.text));
    p->c.push_back(v);
  }
  return 0;
}

/* Repeated entries add up in the order of the file (the builders sum them
 * in that order too); a sum that overflows is an error at the line where it
 * first becomes infinite. */
int Parser::CheckSums(const SDPAProblem &p, const std::vector<int> &lines, std::string *error) {
  const std::vector<SDPAEntry> &e = p.entries;
  /* No sum can overflow when the sum of all magnitudes does not. */
  double total = 0.0;
  for (const SDPAEntry &x : e) total += std::fabs(x.value);
  if (std::isfinite(total)) return 0;
  std::vector<size_t> order(e.size());
  for (size_t k = 0; k < order.size(); k++) order[k] = k;
  auto key = [&](size_t k) { return std::make_tuple(e[k].mat, e[k].blk, e[k].i, e[k].j); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  size_t bad = order.size();
  for (size_t q = 0; q < order.size();) {
    size_t r = q;
    double sum = 0.0;
    bool over = false;
    for (; r < order.size() && key(order[r]) == key(order[q]); r++) {
      if (over) continue;
      sum += e[order[r]].value;
      if (!std::isfinite(sum)) {
        over = true;
        if (bad == order.size() || lines[order[r]] < lines[bad]) bad = order[r];
      }
    }
    q = r;
  }
  if (bad == order.size()) return 0;
  char msg[160];
  std::snprintf(msg, sizeof msg, "the repeated entries (%d,%d) of F_%d block %d add up to a value that is not finite",
                e[bad].i + 1, e[bad].j + 1, e[bad].mat, e[bad].blk + 1);
  return Fail(error, lines[bad], msg);
}

int Parser::ParseSparse(SDPAProblem *p, std::string *error) {
  std::vector<std::string> toks;
  const long m = p->m, nb = (long)p->blocksize.size();
  p->entries.clear();
  std::vector<int> lines; /* of the entries, for the check of their sums */
  while (NextDataLine(false, false, &toks)) {
    if (toks.size() != 5) {
      return Fail(error, line_, "expected 5 fields 'matno blkno i j value', found " +
                                    std::to_string(toks.size()));
    }
    long k, b, i, j;
    double v;
    if (!ParseInt(toks[0], &k)) return Fail(error, line_, NotAnInteger("matrix number", toks[0]));
    if (!ParseInt(toks[1], &b)) return Fail(error, line_, NotAnInteger("block number", toks[1]));
    if (!ParseInt(toks[2], &i)) return Fail(error, line_, NotAnInteger("row", toks[2]));
    if (!ParseInt(toks[3], &j)) return Fail(error, line_, NotAnInteger("column", toks[3]));
    if (!ParseDouble(toks[4], &v)) return Fail(error, line_, "value is not a number: " + Quote(toks[4]));
    if (!std::isfinite(v)) return Fail(error, line_, "value is not finite: " + Quote(toks[4]));
    if (k < 0 || k > m)
      return Fail(error, line_, "matrix number " + std::to_string(k) + " outside 0 ... " + std::to_string(m));
    if (b < 1 || b > nb)
      return Fail(error, line_, "block number " + std::to_string(b) + " outside 1 ... " + std::to_string(nb));
    const int n = p->blocksize[b - 1];
    const long order = n < 0 ? -n : n;
    if (i < 1 || i > order || j < 1 || j > order)
      return Fail(error, line_, "entry (" + std::to_string(i) + "," + std::to_string(j) +
                                    ") outside block " + std::to_string(b) + " of order " +
                                    std::to_string(order));
    if (n < 0 && i != j)
      return Fail(error, line_, "entry (" + std::to_string(i) + "," + std::to_string(j) +
                                    ") off the diagonal of diagonal block " + std::to_string(b));
    if (i > j) std::swap(i, j);
    p->entries.push_back({(int)k, (int)(b - 1), (int)(i - 1), (int)(j - 1), v});
    lines.push_back(line_);
  }
  return CheckSums(*p, lines, error);
}

/* The dense data: F_0, F_1, ..., F_m, each as its blocks in order, a block
 * of order n as its n x n entries row by row and a diagonal block of order n
 * as its n diagonal entries; ,(){} count as blanks and line breaks do not
 * matter.  A block must be symmetric; its nonzeros on and above the diagonal
 * become entries as the sparse format would give them. */
int Parser::ParseDense(SDPAProblem *p, std::string *error) {
  const long m = p->m;
  const int nb = (int)p->blocksize.size();
  std::vector<std::string> toks;
  size_t next = 0;
  int tokline = 0;
  /* The next number of the stream; what = the entry it is meant for. */
  auto number = [&](double *v, int k, int b, long i, long j) -> int {
    const std::string what = "F_" + std::to_string(k) + " block " + std::to_string(b + 1) + " entry (" +
                             std::to_string(i + 1) + "," + std::to_string(j + 1) + ")";
    if (next == toks.size()) {
      if (!NextDataLine(false, true, &toks)) return FailEnd(error, "expected " + what);
      next = 0;
      tokline = line_;
    }
    const std::string &t = toks[next++];
    if (!ParseDouble(t, v)) return Fail(error, tokline, what + " is not a number: " + Quote(t));
    if (!std::isfinite(*v)) return Fail(error, tokline, what + " is not finite: " + Quote(t));
    return 0;
  };
  p->entries.clear();
  /* The block's entries on and above the diagonal, row by row, as read:
   * memory follows the numbers read, not the block's order. */
  std::vector<double> upper;
  for (long k = 0; k <= m; k++) {
    for (int b = 0; b < nb; b++) {
      const int n = p->blocksize[b];
      double v;
      if (n < 0) {
        for (int i = 0; i < -n; i++) {
          if (number(&v, (int)k, b, i, i)) return 1;
          if (v != 0.0) p->entries.push_back({(int)k, b, i, i, v});
        }
        continue;
      }
      upper.clear();
      for (long i = 0; i < n; i++)
        for (long j = 0; j < n; j++) {
          if (number(&v, (int)k, b, i, j)) return 1;
          if (j >= i) {
            upper.push_back(v);
            if (v != 0.0) p->entries.push_back({(int)k, b, (int)i, (int)j, v});
            continue;
          }
          /* (j, i) was read in row j < i. */
          const double mirror = upper[(size_t)(j * n - j * (j - 1) / 2 + (i - j))];
          if (v != mirror) {
            char msg[200];
            std::snprintf(msg, sizeof msg, "F_%ld block %d is not symmetric: entry (%ld,%ld) is %.17g, entry (%ld,%ld) %.17g",
                          k, b + 1, j + 1, i + 1, mirror, i + 1, j + 1, v);
            return Fail(error, tokline, msg);
          }
        }
    }
  }
  if (next < toks.size())
    return Fail(error, tokline, "more numbers than F_0 ... F_" + std::to_string(m) + " need (extra " + Quote(toks[next]) + ")");
  if (NextDataLine(false, true, &toks))
    return Fail(error, line_, "more numbers than F_0 ... F_" + std::to_string(m) + " need (extra " + Quote(toks[0]) + ")");
  return 0;
}

/* The layout of CSDP's solution files: the m values of x, then one line
 * "1 block i j value" per entry of the dual slack and "2 block i j value"
 * per entry of X. */
int Parser::ParseSolution(const SDPAProblem &p, SDPASolution *s, std::string *error) {
  std::vector<Token> list;
  if (ReadList(p.m, "values of x", &list, error)) return 1;
  s->x.clear();
  for (const Token &t : list) {
    double v;
    if (!ParseDouble(t.text, &v)) return Fail(error, t.line, "value of x is not a number: " + Quote(t.text));
    if (!std::isfinite(v)) return Fail(error, t.line, "value of x is not finite: " + Quote(t.text));
    s->x.push_back(v);
  }
  s->zentries = s->xentries = 0;
  std::vector<std::string> toks;
  const long nb = (long)p.blocksize.size();
  while (NextDataLine(false, false, &toks)) {
    if (toks.size() != 5)
      return Fail(error, line_, "expected 5 fields 'matrix block i j value', found " + std::to_string(toks.size()));
    long k, b, i, j;
    double v;
    if (!ParseInt(toks[0], &k) || (k != 1 && k != 2))
      return Fail(error, line_, "matrix must be 1 (the dual slack) or 2 (X), not " + Quote(toks[0]));
    if (!ParseInt(toks[1], &b)) return Fail(error, line_, NotAnInteger("block number", toks[1]));
    if (!ParseInt(toks[2], &i)) return Fail(error, line_, NotAnInteger("row", toks[2]));
    if (!ParseInt(toks[3], &j)) return Fail(error, line_, NotAnInteger("column", toks[3]));
    if (!ParseDouble(toks[4], &v)) return Fail(error, line_, "value is not a number: " + Quote(toks[4]));
    if (!std::isfinite(v)) return Fail(error, line_, "value is not finite: " + Quote(toks[4]));
    if (b < 1 || b > nb)
      return Fail(error, line_, "block number " + std::to_string(b) + " outside 1 ... " + std::to_string(nb));
    const int n = p.blocksize[b - 1];
    const long order = n < 0 ? -n : n;
    if (i < 1 || i > order || j < 1 || j > order)
      return Fail(error, line_, "entry (" + std::to_string(i) + "," + std::to_string(j) + ") outside block " +
                                    std::to_string(b) + " of order " + std::to_string(order));
    if (n < 0 && i != j)
      return Fail(error, line_, "entry (" + std::to_string(i) + "," + std::to_string(j) +
                                    ") off the diagonal of diagonal block " + std::to_string(b));
    (k == 1 ? s->zentries : s->xentries)++;
  }
  return 0;
}

/* The file, or its first limit bytes, into text; an unreadable file gives
 * "PATH: cannot open ..." or "PATH: cannot read ...".  The text grows with
 * what is read, so a small file costs its own size. */
int ReadFileText(const char *path, std::string *text, std::string *error, size_t limit = SIZE_MAX) {
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    if (error) *error = std::string(path) + ": cannot open: " + std::strerror(errno);
    return 1;
  }
  char buf[1 << 16];
  size_t got, total = 0;
  errno = 0;
  while (total < limit && (got = std::fread(buf, 1, std::min(sizeof buf, limit - total), f)) > 0) {
    text->append(buf, got);
    total += got;
  }
  const bool bad = std::ferror(f) != 0;
  const int why = errno;
  std::fclose(f);
  if (bad) {
    if (error) *error = std::string(path) + ": cannot read: " + std::strerror(why ? why : EIO);
    return 1;
  }
  return 0;
}

}  // namespace

bool SDPAIsDenseName(const char *path) {
  const size_t n = path ? std::strlen(path) : 0;
  return n >= 4 && std::strcmp(path + n - 4, ".dat") == 0;
}

int SDPAReadText(const char *text, size_t length, const char *name, SDPAProblem *problem,
                 std::string *error, SDPAFormat format) {
  Parser parser(text ? text : "", text ? length : 0, name ? name : "(input)");
  SDPAProblem p;
  std::string err;
  const bool dense = format == SDPA_DENSE || (format == SDPA_BY_NAME && SDPAIsDenseName(name));
  if (parser.ParseHeader(&p, &err) || (dense ? parser.ParseDense(&p, &err) : parser.ParseSparse(&p, &err))) {
    if (error) *error = err;
    return 1;
  }
  p.name = name ? name : "(input)";
  *problem = std::move(p);
  return 0;
}

int SDPAReadSizes(const char *path, SDPAProblem *sizes, std::string *error) {
  /* Enough for the sizes of any file but those of tens of thousands of blocks. */
  constexpr size_t kHeadBytes = 1 << 20;
  std::string head;
  if (ReadFileText(path, &head, error, kHeadBytes)) return 1;
  /* Whole lines only: a number cut at the end would read as another. */
  if (head.size() == kHeadBytes) {
    const size_t end = head.find_last_of("\r\n");
    head.resize(end == std::string::npos ? 0 : end + 1);
  }
  Parser parser(head.data(), head.size(), path);
  SDPAProblem p;
  std::string err;
  if (parser.ParseSizes(&p, &err)) {
    if (error) *error = err;
    return 1;
  }
  *sizes = std::move(p);
  return 0;
}

int SDPAReadFile(const char *path, SDPAProblem *problem, std::string *error, SDPAFormat format) {
  std::string text;
  if (ReadFileText(path, &text, error)) return 1;
  return SDPAReadText(text.data(), text.size(), path, problem, error, format);
}

int SDPAReadSolutionText(const char *text, size_t length, const char *name, const SDPAProblem &problem,
                         SDPASolution *solution, std::string *error) {
  Parser parser(text ? text : "", text ? length : 0, name ? name : "(input)");
  SDPASolution s;
  std::string err;
  if (parser.ParseSolution(problem, &s, &err)) {
    if (error) *error = err;
    return 1;
  }
  *solution = std::move(s);
  return 0;
}

int SDPAReadSolutionFile(const char *path, const SDPAProblem &problem, SDPASolution *solution, std::string *error) {
  std::string text;
  if (ReadFileText(path, &text, error)) return 1;
  return SDPAReadSolutionText(text.data(), text.size(), path, problem, solution, error);
}

#ifndef ZOLT_SDPA_PARSE_ONLY
/* ---- building the solver ---- */

namespace {

int Note(std::string *error, const std::string &msg, int code) {
  if (error) *error = msg;
  return code;
}

}  // namespace

int SDPABuildSolver(const SDPAProblem &p, SDPASolverData *d, std::string *error) {
  const int m = p.m;
  const int nb = (int)p.blocksize.size();
  d->m = m;
  d->sdpblock.assign(nb, -1);
  d->lpoffset.assign(nb, -1);
  int nsdp = 0, nlp = 0;
  for (int b = 0; b < nb; b++) {
    const int n = p.blocksize[b];
    if (n > 0) {
      d->sdpblock[b] = nsdp++;
      d->sdporder.push_back(n);
    } else {
      d->lpoffset[b] = nlp;
      nlp += -n;
    }
  }
  d->nlp = nlp;

  /* Refuse what cannot fit the machine, before anything of its size is
   * allocated. */
  {
    char msg[160];
    if (ZOLTCheckMemory(m, d->sdporder.data(), (int)d->sdporder.size(), nlp, msg, sizeof msg))
      return Note(error, p.name + ":" + std::to_string(p.sizeline) + ": " + msg, 1);
  }

  /* SDP data: every entry of a semidefinite block as (block, variable,
   * packed index, value), sorted, repeated entries summed; each data
   * matrix is a slice of the flat arrays, so memory follows the entries. */
  struct Item {
    int g, v, idx;
    double value;
  };
  struct Slice {
    int g, v;
    size_t start, count;
  };
  std::vector<Slice> slices;
  {
    std::vector<Item> items;
    for (const SDPAEntry &e : p.entries) {
      const int g = d->sdpblock[e.blk];
      if (g < 0) continue;
      const double v = e.mat == 0 ? -e.value : e.value; /* C = -F_0 */
      items.push_back({g, e.mat, (int)((long)e.j * (e.j + 1) / 2 + e.i), v});
    }
    /* Stable: repeated entries add up in the order of the file, as the
     * reader checked them. */
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
      if (a.g != b.g) return a.g < b.g;
      if (a.v != b.v) return a.v < b.v;
      return a.idx < b.idx;
    });
    d->ind.clear();
    d->val.clear();
    for (size_t q = 0; q < items.size();) {
      const Item &first = items[q];
      const size_t start = d->ind.size();
      while (q < items.size() && items[q].g == first.g && items[q].v == first.v) {
        const int idx = items[q].idx;
        double sum = 0.0;
        while (q < items.size() && items[q].g == first.g && items[q].v == first.v && items[q].idx == idx)
          sum += items[q++].value;
        if (sum != 0.0) {
          d->ind.push_back(idx);
          d->val.push_back(sum);
        }
      }
      if (d->ind.size() > start) slices.push_back({first.g, first.v, start, d->ind.size() - start});
    }
  }
  /* LP data: rows of all diagonal blocks, columns y_1 ... y_m then c. */
  if (nlp > 0) {
    std::vector<std::vector<std::pair<int, double>>> cols(m + 1);
    for (const SDPAEntry &e : p.entries) {
      if (d->lpoffset[e.blk] < 0) continue;
      const int row = d->lpoffset[e.blk] + e.i;
      if (e.mat == 0)
        cols[m].push_back({row, -e.value});
      else
        cols[e.mat - 1].push_back({row, e.value});
    }
    d->lpcolstart.assign(1, 0);
    for (auto &col : cols) {
      std::stable_sort(col.begin(), col.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
      for (size_t q = 0; q < col.size();) {
        const int row = col[q].first;
        double sum = 0.0;
        while (q < col.size() && col[q].first == row) sum += col[q++].second;
        if (sum != 0.0) {
          d->lprows.push_back(row);
          d->lpvalues.push_back(sum);
        }
      }
      d->lpcolstart.push_back((int)d->lprows.size());
    }
    d->lpx.assign(nlp, 0.0);
  }

  int info = ZOLTCreate(m, &d->zolt);
  if (info) return Note(error, "cannot create the solver (out of memory?)", info);
  info = ZOLTCreateSDPCone(d->zolt, nsdp, &d->sdpcone);
  if (info) return Note(error, "cannot create the SDP cone", info);
  for (int i = 1; i <= m; i++) {
    info = ZOLTSetDualObjective(d->zolt, i, p.c[i - 1]);
    if (info) return Note(error, "cannot set the objective", info);
  }
  d->X.resize(nsdp);
  std::vector<int> nnzmats(nsdp, 0);
  for (const Slice &sl : slices)
    if (sl.v >= 1) nnzmats[sl.g]++;
  for (int g = 0; g < nsdp; g++) {
    const int n = d->sdporder[g];
    const int nn = (int)((long)n * (n + 1) / 2);
    d->X[g].assign(nn, 0.0);
    if ((info = SDPConeSetBlockSize(d->sdpcone, g, n)) || (info = SDPConeUsePackedFormat(d->sdpcone, g)) ||
        (info = SDPConeSetXArray(d->sdpcone, g, n, d->X[g].data(), nn)) ||
        (info = SDPConeSetSparsity(d->sdpcone, g, nnzmats[g]))) {
      return Note(error, "cannot set up SDP block " + std::to_string(g + 1), info);
    }
  }
  for (const Slice &sl : slices) {
    const int g = sl.g, v = sl.v, n = d->sdporder[g];
    const int nn = (int)((long)n * (n + 1) / 2);
    const int *ind = d->ind.data() + sl.start;
    double *val = d->val.data() + sl.start;
    const int t = (int)sl.count;
    if (t == nn) {
      bool equal = true;
      for (int q = 1; q < t; q++) equal = equal && val[q] == val[0];
      if (n > 1 && equal)
        info = SDPConeSetConstantMat(d->sdpcone, g, v, n, val[0]);
      else
        info = SDPConeSetADenseVecMat(d->sdpcone, g, v, n, 1.0, val, t);
    } else {
      info = SDPConeSetASparseVecMat(d->sdpcone, g, v, n, 1.0, 0, ind, val, t);
    }
    if (info) {
      return Note(error, "cannot set matrix " + std::to_string(v) + " of SDP block " + std::to_string(g + 1), info);
    }
  }
  if (nlp > 0) {
    if ((info = ZOLTCreateLPCone(d->zolt, &d->lpcone)) ||
        (info = LPConeSetData2(d->lpcone, nlp, d->lpcolstart.data(), d->lprows.data(), d->lpvalues.data())) ||
        (info = LPConeSetXArray(d->lpcone, d->lpx.data(), nlp))) {
      return Note(error, "cannot set the LP block", info);
    }
  }

  if ((info = ZOLTSetDefaultReuse(d->zolt, d->sdpcone))) return Note(error, "cannot set the reuse count", info);
  /* The default bounds on y (1 without C) are the solver's own set-up. */
  return 0;
}
#endif  // ZOLT_SDPA_PARSE_ONLY
