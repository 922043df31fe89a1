/* The help of the extension function (matlab/zolt.m, shown by `help zolt`)
 * lists exactly the shared settings table's OPTIONS fields, in its order,
 * each with its help line and its documented default, so that the two
 * cannot drift apart. */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "zoltsettings.h"

namespace {

/* The lines of the OPTIONS FIELDS section: "%     name  text". */
std::vector<std::string> OptionLines() {
  std::ifstream f(ZOLT_MATLAB_HELP);
  EXPECT_TRUE(f.good()) << ZOLT_MATLAB_HELP;
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(f, line)) {
    if (line.rfind("% OPTIONS FIELDS", 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("%     ", 0) == 0 && line.size() > 6 && line[6] != ' ') {
      lines.push_back(line.substr(6));
    } else if (!lines.empty()) {
      break; /* the first line after the list ends it */
    }
  }
  return lines;
}

TEST(MatlabHelp, OptionsFieldsAreTheSettingsTableWithHelpAndDefaults) {
  const std::vector<std::string> lines = OptionLines();
  int count = 0;
  const ZOLTSetting *table = ZOLTSettingTable(&count);
  ASSERT_EQ((int)lines.size(), count) << "the OPTIONS FIELDS of zolt.m list " << lines.size() << " settings";
  for (int k = 0; k < count; k++) {
    const std::string &line = lines[k];
    const size_t gap = line.find(' ');
    ASSERT_NE(gap, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, gap), table[k].name) << "entry " << k + 1;
    const size_t text = line.find_first_not_of(' ', gap);
    std::string expected = table[k].help;
    if (table[k].defaults[0]) expected += std::string(" (default ") + table[k].defaults + ")";
    EXPECT_EQ(text == std::string::npos ? std::string() : line.substr(text), expected) << "OPTIONS." << table[k].name;
  }
}

}  // namespace
