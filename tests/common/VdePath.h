#ifndef ZV_TESTS_VDEPATH_H
#define ZV_TESTS_VDEPATH_H

// Two network namespaces joined by a delayed, lossy path, made for one test
// or benchmark and taken down again by the destructor, also after a failure:
// each namespace has a tap device "zvtap" on its own vde_switch, the two
// switches are joined by wirefilter (delay each way), and nftables in each
// namespace drops a share of the UDP datagrams it receives (so the loss looks
// like the network's, not a send error). Addresses 198.18.22.1 and .2/24
// unless a Plan gives others, more of them, or more rules. The switches and
// wirefilter are children of the test that die with it; namespaces a killed
// test left behind are removed by the next up(). Needs root and ip, nft,
// vde_switch, wirefilter. Header only.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace zvtest {

class VdePath {
 public:
  VdePath() = default;
  ~VdePath() { down(); }
  VdePath(const VdePath&) = delete;
  VdePath& operator=(const VdePath&) = delete;

  // The addresses of each side (the /24 net's first three octets and each
  // side's host numbers; the first of a side is where its tap device
  // starts) and nft statements applied in both namespaces' input and output
  // chains before the loss (each ending in a newline).
  struct Plan {
    std::string net = "198.18.22";
    std::vector<unsigned> hosts[2] = {{1}, {2}};
    std::string rules;
  };

  // The full path of a program on PATH, or "".
  static std::string which(const std::string& name) {
    std::string out;
    if (runProgram("/bin/sh", {"-c", "command -v " + name}, &out) != 0) return std::string();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // Why the path cannot be made here, or "" when it can.
  static std::string missing() {
    if (::geteuid() != 0) return "needs root to make network namespaces";
    for (const char* tool : {"ip", "nft", "vde_switch", "wirefilter"})
      if (which(tool).empty()) return std::string("needs ") + tool + " (./test.sh installs it)";
    return std::string();
  }

  // Makes the path; false with why set (and whatever was made taken down).
  bool up(unsigned int delayMs, unsigned int lossPercent, std::string& why) {
    return up(delayMs, lossPercent, why, Plan());
  }
  bool up(unsigned int delayMs, unsigned int lossPercent, std::string& why, const Plan& plan) {
    plan_ = plan;
    ip_ = which("ip");
    const std::string nft = which("nft");
    const std::string vdeSwitch = which("vde_switch");
    const std::string wirefilter = which("wirefilter");
    removeLeftovers();
    // The switches' control sockets need a short path; a fresh 0700 folder.
    std::string sockets = "/tmp/zvns-" + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(&sockets[0]) == nullptr) return fail("mkdtemp", why);
    sockets_ = sockets;
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter()++);
    ns_[0] = "zvnsA" + tag;
    ns_[1] = "zvnsB" + tag;
    const std::string rules = sockets_ + "/path.nft";
    writeFile(rules, "table inet zvloss {\n  chain in {\n    type filter hook input priority 0; policy accept;\n" +
                         plan.rules +
                         (lossPercent != 0 ? "    meta l4proto udp numgen random mod 100 < " +
                                                 std::to_string(lossPercent) + " drop\n"
                                           : std::string()) +
                         "  }\n  chain out {\n    type filter hook output priority 0; policy accept;\n" + plan.rules +
                         "  }\n}\n");
    for (int i = 0; i < 2; ++i) {
      if (!run(ip_, {"netns", "add", ns_[i]}, why)) return false;
      made_.push_back(ns_[i]);
    }
    for (int i = 0; i < 2; ++i) {
      const std::string sw = sockets_ + "/" + ns_[i];
      if (!spawn(i, vdeSwitch, {"-t", "zvtap", "-s", sw}, why)) return false;
      // In the foreground the switch makes its tap device and control socket after the start.
      if (!waitFor([&] { return runProgram(ip_, {"-n", ns_[i], "link", "show", "zvtap"}) == 0 && fileExists(sw + "/ctl"); },
                   10000)) {
        why = "vde_switch made no tap device in " + ns_[i];
        down();
        return false;
      }
      if (!run(ip_, {"-n", ns_[i], "link", "set", "lo", "up"}, why)) return false;
      for (size_t k = 0; k < plan.hosts[i].size(); ++k)
        if (!run(ip_, {"-n", ns_[i], "addr", "add", at(i, k) + "/24", "dev", "zvtap"}, why)) return false;
      if (!run(ip_, {"-n", ns_[i], "link", "set", "zvtap", "up"}, why)) return false;
      if ((lossPercent != 0 || !plan.rules.empty()) && !run(ip_, {"netns", "exec", ns_[i], nft, "-f", rules}, why))
        return false;
    }
    return spawn(-1, wirefilter,
                 {"-v", sockets_ + "/" + ns_[0] + ":" + sockets_ + "/" + ns_[1], "-d", std::to_string(delayMs)}, why);
  }

  // Stops the switches and wirefilter by their process ids, removes the
  // namespaces and the socket folder. Safe to call twice.
  void down() {
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) (*it)->terminate();
    daemons_.clear();
    for (const std::string& ns : made_) runProgram(ip_, {"netns", "del", ns});
    made_.clear();
    if (!sockets_.empty()) runProgram("/bin/rm", {"-rf", sockets_});
    sockets_.clear();
  }

  const std::string& ns(int side) const { return ns_[side]; }
  static std::string address(int side) { return side == 0 ? "198.18.22.1" : "198.18.22.2"; }
  // Address k of side as the plan gives it.
  std::string at(int side, size_t k = 0) const { return plan_.net + "." + std::to_string(plan_.hosts[side][k]); }
  const std::string& ipProgram() const { return ip_; }
  // argv that runs program with args inside the namespace of side.
  std::vector<std::string> inside(int side, const std::vector<std::string>& argv) const {
    std::vector<std::string> out = {ip_, "netns", "exec", ns_[side]};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }
  // Runs fn on a thread of its own that has entered the namespace of side
  // (sockets it makes stay there); false when the namespace cannot be entered.
  bool runInside(int side, const std::function<void()>& fn) const {
    bool entered = false;
    std::thread t([&] {
      int fd = ::open(("/run/netns/" + ns_[side]).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return;
      entered = ::setns(fd, CLONE_NEWNET) == 0;
      ::close(fd);
      if (entered) fn();
    });
    t.join();
    return entered;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  // Starts program as a child inside the namespace of side (-1: here); it
  // dies with the test.
  bool spawn(int side, const std::string& program, const std::vector<std::string>& args, std::string& why) {
    daemons_.emplace_back(new TestProcess());
    TestProcess& p = *daemons_.back();
    if (side >= 0)
      p.inNamespace(ns_[side]);
    else
      p.dieWithTest();
    if (p.start(args, sockets_ + "/" + std::to_string(daemons_.size()) + ".err", program)) return true;
    why = "cannot start " + program;
    down();
    return false;
  }
  // Namespaces and socket folders of earlier runs whose test process is gone
  // (killed before its clean-up); their switches died with it.
  void removeLeftovers() {
    auto gone = [](const char* pidText) {
      const int pid = std::atoi(pidText);
      return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
    };
    for (const std::string& name : listDir("/run/netns"))
      if ((name.compare(0, 5, "zvnsA") == 0 || name.compare(0, 5, "zvnsB") == 0) && gone(name.c_str() + 5))
        runProgram(ip_, {"netns", "del", name});
    for (const std::string& name : listDir("/tmp"))
      if (name.compare(0, 5, "zvns-") == 0 && name.find('-', 5) != std::string::npos && gone(name.c_str() + 5))
        runProgram("/bin/rm", {"-rf", "/tmp/" + name});
  }
  bool run(const std::string& program, const std::vector<std::string>& args, std::string& why) {
    std::string out;
    if (runProgram(program, args, &out) == 0) return true;
    why = program + " " + (args.empty() ? std::string() : args[0] + " " + (args.size() > 1 ? args[1] : "")) + ": " +
          out;
    down();
    return false;
  }
  bool fail(const std::string& what, std::string& why) {
    why = what + " failed";
    down();
    return false;
  }

  std::string ip_;
  std::string ns_[2];
  std::string sockets_;
  std::vector<std::string> made_;
  std::vector<std::unique_ptr<TestProcess> > daemons_;
  Plan plan_;
};

}  // namespace zvtest

#endif
