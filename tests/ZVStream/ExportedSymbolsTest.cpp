#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "common/ExportedNames.h"
#include "common/TestUtil.h"

namespace {

// The list beside this test: one name a line, '#' starts a comment line.
std::set<std::string> listed() {
  std::set<std::string> names;
  std::istringstream in(zvtest::readFile(ZV_STREAM_EXPORT_LIST));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') names.insert(line);
  return names;
}

TEST(ExportedSymbols, ExactlyTheListedEntryPoints) {
  std::set<std::string> names;
  ASSERT_TRUE(zvtest::exportedNames(ZV_STREAM_LIBRARY, names));
  const std::set<std::string> expected = listed();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(names, expected);
}

}  // namespace
