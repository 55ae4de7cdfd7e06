#ifndef ZV_TESTS_REACHNODEPROCESS_H
#define ZV_TESTS_REACHNODEPROCESS_H

// A whole node in a helper process (tests/helpers/reach_node), configured by
// the text of its "config.ini" in a temporary working directory, run through
// the one test-process helper and stopped (through its stop file) when this
// object goes. Its output (stdout and stderr, the log included) is in output
// once it has stopped.

#include <sys/stat.h>

#include <string>

#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace zvtest {

class ReachNodeProcess {
 public:
  explicit ReachNodeProcess(const std::string& ini) {
    ::mkdir((dir.path() + "/config").c_str(), 0700);
    writeFile(dir.path() + "/config/config.ini", ini);
    ready = dir.file("ready");
    stopFile = dir.file("stop");
    advanceFile = dir.file("advance");
    process_.start({helperPath("reach_node"), dir.path(), ready, stopFile, advanceFile});
  }
  ~ReachNodeProcess() { stop(); }
  ReachNodeProcess(const ReachNodeProcess&) = delete;
  ReachNodeProcess& operator=(const ReachNodeProcess&) = delete;

  bool started() { return waitFor([&] { return fileExists(ready); }, 20000); }
  void stop() {
    if (process_.pid() <= 0) return;
    writeFile(stopFile, "");
    status = process_.stop(60000);
    output = process_.output();
  }
  // Moves the node's clock forward by ms (once the node took the last step).
  void advance(unsigned ms) {
    if (!fileExists(advanceFile)) writeFile(advanceFile, std::to_string(ms));
  }
  // The node's "Preferences" file ("" while there is none).
  std::string preferences() const {
    const std::string path = dir.path() + "/config/Preferences";
    return fileExists(path) ? readFile(path) : std::string();
  }

  TempDir dir;
  std::string ready, stopFile, advanceFile, output;
  int status = -1;

 private:
  TestProcess process_;
};

}  // namespace zvtest

#endif
