#ifndef ZV_TESTS_COREOUTPUT_H
#define ZV_TESTS_COREOUTPUT_H

// What a core start and stop leave for a test to read: console lines in
// order, and the error log of a working folder.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/TestUtil.h"

namespace zvtest {

// Lines of text, in order, each one found after the one before.
inline ::testing::AssertionResult linesInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = text.find(line, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\" in:\n" << text;
    at = found + line.size();
  }
  return ::testing::AssertionSuccess();
}

// Everything the core logged at error priority under workDir, read after it stopped.
inline std::string errorLogOf(const std::string& workDir) {
  std::string text;
  const std::string folder = workDir + "/log";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return text;
  while (dirent* e = readdir(dir))
    if (std::string(e->d_name).find("error") != std::string::npos) text += readFile(folder + "/" + e->d_name);
  closedir(dir);
  return text;
}

// The regular files under dir (at any depth) whose content holds text.
inline std::vector<std::string> filesHolding(const std::string& dir, const std::string& text) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& inner : filesHolding(path, text)) found.push_back(inner);
    } else if (S_ISREG(st.st_mode) && readFile(path).find(text) != std::string::npos) {
      found.push_back(path);
    }
  }
  closedir(d);
  return found;
}

}  // namespace zvtest

#endif
