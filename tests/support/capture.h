/* Output checks shared by the tests: what a call prints, at a chosen print
 * level, and whether texts appear in it in order. */
#ifndef ZOLT_TEST_CAPTURE_H
#define ZOLT_TEST_CAPTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zolterror.h"

namespace zolt_test {

/* What f prints on standard output. */
template <typename F>
std::string Capture(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

/* What f prints with the print level set to `level`. */
template <typename F>
std::string Logged(int level, F f) {
  int old = ZOLTGetLogLevel();
  ZOLTSetLogLevel(level, nullptr);
  std::string out = Capture(f);
  ZOLTSetLogLevel(old, nullptr);
  return out;
}

inline bool Has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

/* The texts appear in this order in the output. */
inline void ExpectInOrder(const std::string &out, const std::vector<std::string> &texts) {
  size_t at = 0;
  for (const std::string &t : texts) {
    size_t found = out.find(t, at);
    ASSERT_NE(found, std::string::npos) << "missing \"" << t << "\" after position " << at << " in:\n" << out;
    at = found + t.size();
  }
}

}  // namespace zolt_test

#endif
