#ifndef ZV_TESTS_DROPNEWTCP_H
#define ZV_TESTS_DROPNEWTCP_H

// Drops new TCP connections (SYNs) to one address and port of this network
// namespace while it lives, with an nftables table of its own: a peer that
// never answers a connect. Needs root and nft (usable()).

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zvtest {

class DropNewTCP {
 public:
  // tag keeps the tables of tests side by side apart.
  DropNewTCP(const std::string& ip, const std::string& port, const std::string& tag)
      : table_(tag + "_" + std::to_string(::getpid())) {
    const std::string chain = "inet " + table_ + " out";
    ok_ = run("nft add table inet " + table_) &&
          run("nft add chain " + chain + " '{ type filter hook output priority 0 ; }'") &&
          run("nft add rule " + chain + " ip daddr " + ip + " tcp dport " + port +
              " 'tcp flags & (syn|ack) == syn' drop");
  }
  ~DropNewTCP() { run("nft delete table inet " + table_); }
  DropNewTCP(const DropNewTCP&) = delete;
  DropNewTCP& operator=(const DropNewTCP&) = delete;
  bool ok() const { return ok_; }

  static bool usable() { return ::geteuid() == 0 && std::system("nft --version >/dev/null 2>&1") == 0; }

 private:
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  std::string table_;
  bool ok_ = false;
};

}  // namespace zvtest

#endif
