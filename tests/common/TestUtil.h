#ifndef ZV_TESTS_TESTUTIL_H
#define ZV_TESTS_TESTUTIL_H

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zvtest {

// A fresh private folder under the build's temporary area, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);
// Permission bits of path (07777), 0 when it cannot be read.
unsigned fileMode(const std::string& path);
// Names in folder dir, "." and ".." left out.
std::set<std::string> listDir(const std::string& dir);

// Runs a program with arguments; returns its exit status, or 128+signal.
int runProgram(const std::string& program, const std::vector<std::string>& args,
               std::string* output = nullptr);

// Polls cond every millisecond until it holds or ms have passed; the last answer.
bool waitFor(const std::function<bool()>& cond, int ms = 10000);

// Lower-case hex of bytes, and bytes of such hex (pairs of digits).
std::string hex(const std::string& bytes);
std::string unhex(const std::string& text);

// Path of a helper program built beside the tests.
std::string helperPath(const std::string& name);

}  // namespace zvtest

#endif
