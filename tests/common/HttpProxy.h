#ifndef ZV_TESTS_HTTPPROXY_H
#define ZV_TESTS_HTTPPROXY_H

// A real HTTP proxy as the other side of a test: squid or tinyproxy, run in
// the foreground on a numeric address with its own configuration, logs and
// pid file in a temporary folder, stopped by its process id. Neither is
// allowed to resolve names: CONNECT targets are numeric, squid's resolver
// points at loopback with no hosts file, and the tests run in a
// loopback-only network namespace anyway.

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/OpenSSLTool.h"
#include "common/PlainSocket.h"
#include "common/TestUtil.h"

namespace zvtest {

class HttpProxy {
 public:
  enum Auth { AUTH_NONE, AUTH_BASIC, AUTH_NTLM, AUTH_BOTH };

  ~HttpProxy() { stop(); }

  // squid 5 on ip:port; with AUTH_BASIC (or AUTH_BOTH) user and password go
  // into an "openssl passwd -apr1" file for basic_ncsa_auth; AUTH_NTLM uses
  // ntlm_fake_auth, which takes any response. True once it listens.
  bool startSquid(const char* ip, unsigned short port, Auth auth, const std::string& user = "",
                  const std::string& password = "") {
    ip_ = ip;
    port_ = port;
    std::ostringstream conf;
    conf << "http_port " << ip << ":" << port << "\n"
         << "pid_filename " << dir_.file("squid.pid") << "\n"
         << "cache_effective_user proxy\n"
         << "access_log stdio:" << dir_.file("access.log") << "\n"
         << "cache_log " << dir_.file("cache.log") << "\n"
         << "cache_store_log none\n"
         << "coredump_dir " << dir_.path() << "\n"
         << "cache deny all\n"
         << "cache_mem 8 MB\n"
         // Numeric targets only; a lookup would go nowhere.
         << "dns_nameservers 127.0.0.1\n"
         << "hosts_file none\n"
         << "visible_hostname zvtest\n"
         << "pinger_enable off\n"
         << "netdb_filename none\n"
         << "icp_port 0\n"
         << "htcp_port 0\n"
         << "shutdown_lifetime 1 seconds\n";
    if (auth == AUTH_BASIC || auth == AUTH_BOTH) {
      std::string hash;
      if (openssl({"passwd", "-apr1", password}, &hash) != 0) return false;
      while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
      writeFile(dir_.file("passwd"), user + ":" + hash + "\n");
    }
    // Squid offers the schemes in the order they are configured.
    if (auth == AUTH_NTLM || auth == AUTH_BOTH) {
      conf << "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\n"
           << "auth_param ntlm children 2\n";
    }
    if (auth == AUTH_BASIC || auth == AUTH_BOTH) {
      conf << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << dir_.file("passwd") << "\n"
           << "auth_param basic children 2\n";
    }
    if (auth == AUTH_NONE) {
      conf << "http_access allow CONNECT\n";
    } else {
      conf << "acl authed proxy_auth REQUIRED\n"
           << "http_access allow CONNECT authed\n";
    }
    conf << "http_access deny all\n";
    writeFile(dir_.file("squid.conf"), conf.str());
    // Squid writes its logs and pid file as its effective user.
    passwd* pw = ::getpwnam("proxy");
    if (pw != nullptr) {
      for (const char* f : {"", "/squid.conf", "/passwd"}) {
        if (::chown((dir_.path() + f).c_str(), pw->pw_uid, pw->pw_gid) != 0 && *f == '\0') return false;
      }
    }
    return launch("/usr/sbin/squid", {"-N", "-f", dir_.file("squid.conf")});
  }

  // tinyproxy on ip:port, CONNECT allowed to any port, no authentication.
  bool startTinyproxy(const char* ip, unsigned short port) {
    ip_ = ip;
    port_ = port;
    std::ostringstream conf;
    conf << "Port " << port << "\n"
         << "Listen " << ip << "\n"
         << "Timeout 60\n"
         << "MaxClients 8\n"
         << "Allow 127.0.0.0/8\n"
         << "LogFile \"" << dir_.file("tinyproxy.log") << "\"\n"
         << "LogLevel Info\n"
         << "PidFile \"" << dir_.file("tinyproxy.pid") << "\"\n"
         << "DisableViaHeader Yes\n";
    passwd* pw = ::getpwnam("nobody");
    if (pw != nullptr) {
      conf << "User nobody\n";
      if (::chown(dir_.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) return false;
    }
    writeFile(dir_.file("tinyproxy.conf"), conf.str());
    return launch("/usr/bin/tinyproxy", {"-d", "-c", dir_.file("tinyproxy.conf")});
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool gone = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 15000);
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

  std::string accessLog() const { return readFile(dir_.file("access.log")); }
  std::string cacheLog() const { return readFile(dir_.file("cache.log")); }
  const char* ip() const { return ip_.c_str(); }
  unsigned short port() const { return port_; }

 private:
  bool launch(const std::string& program, const std::vector<std::string>& args) {
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // Its output stays out of the test's.
      FILE* out = std::freopen((dir_.path() + "/stdout.log").c_str(), "w", stdout);
      FILE* err = std::freopen((dir_.path() + "/stderr.log").c_str(), "w", stderr);
      (void)out;
      (void)err;
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    // Listening once a plain connect succeeds.
    return waitFor(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
          }
          int fd = connectTo(ip_.c_str(), port_);
          if (fd < 0) return false;
          ::close(fd);
          return true;
        },
        20000) &&
           pid_ > 0;
  }

  TempDir dir_;
  std::string ip_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
};

// Sockets of this process connected to ip:port (any TCP state but LISTEN),
// from /proc: the socket inodes among our descriptors matched against the
// namespace's TCP table.
inline int socketsConnectedTo(const char* ip, unsigned short port) {
  std::set<std::string> inodes;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = ::readdir(d)) {
    char link[256];
    const std::string path = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = '\0';
    std::string text(link);
    if (text.compare(0, 8, "socket:[") == 0) inodes.insert(text.substr(8, text.size() - 9));
  }
  ::closedir(d);
  sockaddr_in a = ipv4(ip, port);
  char remote[32];
  std::snprintf(remote, sizeof remote, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                static_cast<unsigned>(port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::string slot, local, rem, state, queues, timer, retr, uid, timeout, inode;
    in >> slot >> local >> rem >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
    if (rem == remote && state != "0A" && inodes.count(inode) != 0) ++count;
  }
  return count;
}

}  // namespace zvtest

#endif
