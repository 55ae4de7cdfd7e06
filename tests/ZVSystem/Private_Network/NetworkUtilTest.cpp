#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_System/ErrorCode.h"
#include "common/LogCapture.h"
#include "common/StubTransport.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

using P2P::Network::isPrivateAddress;
using P2P::Network::NetworkUtil;
using P2P::Network::NodeInformation;
using P2P::Network::Proto_Addr;

namespace {

uint32_t ipOf(const char* text) {
  in_addr a;
  EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
  return ntohl(a.s_addr);
}

ACE_INET_Addr inet(const char* ip, unsigned short port) {
  ACE_INET_Addr a;
  a.set(static_cast<u_short>(port), static_cast<ACE_UINT32>(ipOf(ip)), 1, 0);
  return a;
}

std::wstring wide(const std::string& s) { return zv::platform::fromUtf8(s); }
std::string narrow(const std::wstring& s) { return zv::platform::toUtf8(s); }

void makeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path; }

bool isDirOnDisk(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// ---- Addresses and nodes ----

TEST(NetworkUtil, PrivateAddressBoundaries) {
  struct Case {
    const char* ip;
    bool isPrivate;
  } cases[] = {
      {"126.255.255.255", false}, {"127.0.0.0", true},   {"127.255.255.255", true}, {"128.0.0.0", false},
      {"192.167.255.255", false}, {"192.168.0.0", true}, {"192.168.255.255", true}, {"192.169.0.0", false},
      {"9.255.255.255", false},   {"10.0.0.0", true},    {"10.255.255.255", true},  {"11.0.0.0", false},
      {"172.15.255.255", false},  {"172.16.0.0", true},  {"172.31.255.255", true},  {"172.32.0.0", false},
      {"172.223.255.255", false}, {"172.224.0.0", true}, {"172.255.255.255", true}, {"173.0.0.0", false},
      {"0.0.0.0", false},         {"8.8.8.8", false},    {"255.255.255.255", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPrivateAddress(ipOf(c.ip)), c.isPrivate) << c.ip;
}

TEST(NetworkUtil, INETToChar) {
  struct Case {
    const char* ip;
    unsigned short port;
    const wchar_t* text;
  } cases[] = {
      {"10.1.2.3", 80, L"10.1.2.3:80"},
      {"255.255.255.255", 65535, L"255.255.255.255:65535"},
      {"0.0.0.0", 0, L"0.0.0.0:0"},
  };
  for (const Case& c : cases) {
    wchar_t* text = NetworkUtil::INET_To_Char(inet(c.ip, c.port));
    EXPECT_STREQ(text, c.text) << c.ip;
    delete[] text;
  }
}

TEST(NetworkUtil, LocalIPListHasLoopbackWithPort100) {
  std::list<ACE_INET_Addr> list;
  list.push_back(inet("10.9.9.9", 1));  // appended to, not replaced
  ASSERT_EQ(NetworkUtil::getLocalIPList(list), 1);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.front().get_ip_address(), ipOf("10.9.9.9"));
  list.pop_front();
  EXPECT_LE(list.size(), 500u);
  bool loopback = false;
  for (const ACE_INET_Addr& a : list) {
    EXPECT_EQ(a.get_type(), AF_INET);
    EXPECT_EQ(a.get_port_number(), 100);
    EXPECT_NE(a.get_ip_address(), ipOf("127.0.1.1"));  // the host name's address is no interface's
    if (a.get_ip_address() == ipOf("127.0.0.1")) loopback = true;
  }
  EXPECT_TRUE(loopback);
}

TEST(NetworkUtil, IsLocalMachineIP) {
  struct Case {
    const char* ip;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.3.4.5", true},  // all of 127/8, assigned or not
      {"127.255.255.255", true},
      {"192.0.2.77", false},  // documentation range, on no interface here
      {"0.0.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NetworkUtil::isLocalMachineIP(inet(c.ip, 1234)), c.local) << c.ip;

  // Every interface address counts, whatever the port.
  std::list<ACE_INET_Addr> list;
  ASSERT_EQ(NetworkUtil::getLocalIPList(list), 1);
  for (const ACE_INET_Addr& a : list) {
    ACE_INET_Addr other(a);
    other.set_port_number(7);
    EXPECT_TRUE(NetworkUtil::isLocalMachineIP(other));
  }
}

TEST(NetworkUtil, GetAddrFromStrTable) {
  struct Case {
    const char* text;
    std::vector<std::string> addrs;
  } cases[] = {
      // The third entry lacks its UDP port.
      {"10.0.0.1:80:8000;10.0.0.2;10.0.0.3:1", {"10.0.0.1:80:8000", "10.0.0.2:80:80"}},
      // After the first entry a space separates as well.
      {"10.0.0.1:1:2;10.0.0.2:3:4 10.0.0.3", {"10.0.0.1:1:2", "10.0.0.2:3:4", "10.0.0.3:80:80"}},
      // The first entry ends only at ';': the space and what follows are read as its UDP port.
      {"10.0.0.1:1:2 10.0.0.2:3:4", {"10.0.0.1:1:2"}},
      {";;10.0.0.1;;", {"10.0.0.1:80:80"}},
      // ip 0, an empty ip part and a short entry are skipped without lending ports or ips.
      {"0.0.0.0:1:2;:5:6;10.0.0.7:9;10.0.0.8:10:11", {"10.0.0.8:10:11"}},
      // Configured lists may name hosts.
      {"localhost:6666:6666", {"127.0.0.1:6666:6666"}},
      {"", {}},
      {";", {}},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
    std::vector<Proto_Addr> out;
    NetworkUtil::getAddrFromStr(buffer.data(), out);
    std::vector<std::string> texts;
    for (const Proto_Addr& a : out) texts.emplace_back(a.getAddrStr());
    EXPECT_EQ(texts, c.addrs) << c.text;
  }

  std::vector<Proto_Addr> out(1);
  NetworkUtil::getAddrFromStr(nullptr, out);
  char more[] = "10.0.0.9:1:1";
  NetworkUtil::getAddrFromStr(more, out);
  ASSERT_EQ(out.size(), 2u);  // appended
  EXPECT_STREQ(out[1].getAddrStr(), "10.0.0.9:1:1");
}

namespace {

struct Desc {
  const char* uuid;
  unsigned char type;
  const char* localIP;
  unsigned short udpPort;
  const char* remoteIP;
  unsigned char firewall;
};

void describe(NodeInformation& node, const std::vector<Proto_Addr>& rs, const Desc& d) {
  node.setUUID(d.uuid);
  node.setType(d.type);
  node.setLocalIP(ipOf(d.localIP));
  node.setLocalUDPPort(d.udpPort);
  node.setRemoteIP(rs, ipOf(d.remoteIP));
  node.setFirewallValue(rs, d.firewall);
}

// The answer of the node described by self about the node described by other.
int activeFrom(std::vector<Proto_Addr>& rs, const Desc& self, const Desc& other) {
  describe(*NodeInformation::instance(), rs, self);
  NodeInformation peer;
  describe(peer, rs, other);
  return NetworkUtil::isActiveConnPoint(rs, &peer);
}

}  // namespace

TEST(NetworkUtil, IsActiveConnPointTable) {
  std::vector<Proto_Addr> rs(1);
  ASSERT_EQ(rs[0].setAddr("127.0.0.9:6666:6666"), 0);
  const unsigned char CDS = NodeInformation::TYPE_CDS, PORTAL = NodeInformation::TYPE_PORTAL;
  const unsigned char RS = NodeInformation::TYPE_RS;

  struct Case {
    const char* what;
    Desc a, b;
    int fromA, fromB;
  } cases[] = {
      {"same id", {"id-1", 0, "127.0.0.1", 80, "1.1.1.1", 0x11}, {"id-1", 0, "127.0.0.2", 81, "2.2.2.2", 0}, -1, -1},
      {"same addresses", {"id-1", 0, "127.0.0.1", 80, "1.1.1.1", 0}, {"id-2", 0, "127.0.0.1", 80, "1.1.1.1", 0}, -1, -1},
      {"only the UDP port differs", {"id-1", 0, "127.0.0.1", 80, "1.1.1.1", 0}, {"id-2", 0, "127.0.0.1", 81, "1.1.1.1", 0},
       0, 1},
      {"CDS waits, firewalled peer", {"id-1", 0, "127.0.0.1", 80, "1.1.1.1", 0x11},
       {"id-2", CDS, "127.0.0.2", 80, "2.2.2.2", 0x00}, 1, 0},
      {"CDS waits, open peer", {"id-1", 0, "127.0.0.1", 80, "1.1.1.1", 0x00},
       {"id-2", CDS, "127.0.0.2", 80, "2.2.2.2", 0x11}, 1, 0},
      {"portal waits", {"id-9", RS, "127.0.0.1", 80, "1.1.1.1", 0x00}, {"id-0", PORTAL, "127.0.0.2", 80, "2.2.2.2", 0xFF},
       1, 0},
      {"two serving nodes: firewall decides", {"id-1", CDS, "127.0.0.1", 80, "1.1.1.1", 0x11},
       {"id-2", PORTAL | CDS, "127.0.0.2", 80, "2.2.2.2", 0x01}, 1, 0},
      {"firewalled side calls", {"id-1", 0, "127.0.0.1", 80, "1.1.1.1", 0x11}, {"id-2", 0, "127.0.0.2", 80, "2.2.2.2", 0x00},
       1, 0},
      {"unsigned: not known is the highest", {"id-1", 0, "127.0.0.1", 80, "1.1.1.1", 0xFF},
       {"id-2", 0, "127.0.0.2", 80, "2.2.2.2", 0x10}, 1, 0},
      {"equal peers: greater id calls", {"id-b", 0, "127.0.0.1", 80, "1.1.1.1", 0x11},
       {"id-a", 0, "127.0.0.2", 80, "2.2.2.2", 0x11}, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(activeFrom(rs, c.a, c.b), c.fromA) << c.what;
    EXPECT_EQ(activeFrom(rs, c.b, c.a), c.fromB) << c.what;
  }
  EXPECT_EQ(NetworkUtil::isActiveConnPoint(rs, nullptr), -1);
  EXPECT_EQ(NetworkUtil::isActiveConnPoint(rs, NodeInformation::instance()), -1);
}

// ---- Paths ----

// Each helper process draws this many in a row, so the draws of processes
// running side by side overlap in time.
const int kUUIDsPerProcess = 100;

// Run by the test below in processes of its own (this program started
// again): writes a byte to ZV_UUID_READY, waits until the descriptor
// ZV_UUID_GO reads its end, draws
// kUUIDsPerProcess uuids and writes them to ZV_UUID_OUT.
// Does nothing in a normal run.
TEST(NetworkUtil, DrawOneUUIDForTheParent) {
  const char* goFd = std::getenv("ZV_UUID_GO");
  const char* outFd = std::getenv("ZV_UUID_OUT");
  const char* readyFd = std::getenv("ZV_UUID_READY");
  if (goFd == nullptr || outFd == nullptr || readyFd == nullptr)
    GTEST_SKIP() << "a helper of NodeUUIDsDrawnAtOnceInSeveralProcessesDiffer";
  char c = 'r';
  (void)!::write(std::atoi(readyFd), &c, 1);
  while (::read(std::atoi(goFd), &c, 1) > 0) {
  }
  std::string drawn;
  for (int i = 0; i < kUUIDsPerProcess; ++i) {
    std::string uuid;
    if (!P2P::Network::NetworkUtil::newNodeUUID(uuid)) uuid = "failed";
    uuid.resize(36, ' ');
    drawn += uuid;
  }
  for (size_t at = 0; at < drawn.size();) {
    const ssize_t n = ::write(std::atoi(outFd), drawn.data() + at, std::min<size_t>(drawn.size() - at, 360));
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
}

// Nodes started together each draw their node uuid at their first start
// (a swarm's downloaders, a test's nodes): no two may draw the same one,
// or their peers take them for one node and lock one of them out. Fresh
// processes, each drawing as soon as all have started; in a network
// namespace without a hardware address the generator had nothing else to
// tell them apart by.
TEST(NetworkUtil, NodeUUIDsDrawnAtOnceInSeveralProcessesDiffer) {
  const int kProcesses = 16;
  int go[2], back[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(back), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const std::string self = "/proc/self/exe";
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      ::close(back[0]);
      ::close(ready[0]);
      // The helper's own report would mix into this one's.
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) {
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
      }
      ::setenv("ZV_UUID_READY", std::to_string(ready[1]).c_str(), 1);
      ::setenv("ZV_UUID_GO", std::to_string(go[0]).c_str(), 1);
      ::setenv("ZV_UUID_OUT", std::to_string(back[1]).c_str(), 1);
      ::execl(self.c_str(), self.c_str(), "--gtest_filter=NetworkUtil.DrawOneUUIDForTheParent", "--gtest_brief=1",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(back[1]);
  ::close(ready[1]);
  // All have started (or failed to) before any draws.
  char c;
  for (int started = 0; started < kProcesses && ::read(ready[0], &c, 1) == 1; ++started) {
  }
  ::close(ready[0]);
  ::close(go[1]);
  std::string all;
  char buf[256];
  ssize_t n;
  while ((n = ::read(back[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  ::close(back[0]);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  ASSERT_EQ(all.size(), 36u * kProcesses * kUUIDsPerProcess);
  std::vector<std::string> drawn;
  for (size_t at = 0; at < all.size(); at += 36) drawn.push_back(all.substr(at, 36));
  for (const std::string& u : drawn) {
    // The text form stays: 8-4-4-4-12 lower-case hex digits.
    for (size_t i = 0; i < u.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23)
        EXPECT_EQ(u[i], '-') << u;
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(u[i])) && !std::isupper(static_cast<unsigned char>(u[i])))
            << u;
    }
  }
  std::sort(drawn.begin(), drawn.end());
  EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end()) << "a uuid drawn twice";
}

TEST(NetworkUtil, StandardizeDir) {
  struct Case {
    const wchar_t* in;
    bool noSlash;
    const wchar_t* out;
  } cases[] = {
      {L"a\\b", false, L"a/b/"}, {L"a\\b", true, L"a/b"},   {L"a/b/", false, L"a/b/"},
      {L"a/b/", true, L"a/b/"},  {L"\\\\", false, L"//"}, {L"", false, L""},
  };
  for (const Case& c : cases) {
    std::wstring path = c.in;
    NetworkUtil::standardizeDir(path, c.noSlash);
    EXPECT_EQ(path, c.out) << narrow(c.in) << " " << c.noSlash;
  }
}

TEST(NetworkUtil, GetDirAndName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* dir;
    const wchar_t* name;
  } cases[] = {
      {L"a/b/c.txt", L"a/b/", L"c.txt"}, {L"c.txt", L"./", L"c.txt"},   {L"a\\b\\c.txt", L"a\\b\\", L"c.txt"},
      {L"a\\b/c", L"a\\b/", L"c"},       {L"a/b/", L"a/b/", L""},       {L"/x", L"/", L"x"},
      {L"", L"./", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetworkUtil::getDir(c.path), c.dir) << narrow(c.path);
    EXPECT_EQ(NetworkUtil::getName(c.path), c.name) << narrow(c.path);
  }
  EXPECT_EQ(NetworkUtil::getDir(nullptr), L"");
  EXPECT_EQ(NetworkUtil::getName(nullptr), L"");
}

// ---- Files and folders, on a private temporary folder ----

TEST(NetworkUtil, FileAndDirTests) {
  zvtest::TempDir tmp;
  // Wide names reach the disk as UTF-8.
  zvtest::writeFile(tmp.file("donn\xc3\xa9" "es.txt"), "x");
  makeDir(tmp.file("sub"));
  struct Case {
    std::string path;
    bool openable, existed, dir;
  } cases[] = {
      {tmp.file("donn\xc3\xa9" "es.txt"), true, true, false},
      {tmp.file("sub"), false, false, true},
      {tmp.file("sub/"), false, false, true},
      {tmp.file("missing"), false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    const std::wstring w = wide(c.path);
    EXPECT_EQ(NetworkUtil::isFileOpenable(w.c_str()), c.openable) << c.path;
    EXPECT_EQ(NetworkUtil::isFileExisted(w.c_str()), c.existed) << c.path;
    EXPECT_EQ(NetworkUtil::isDir(w.c_str()), c.dir) << c.path;
  }
  EXPECT_FALSE(NetworkUtil::isFileOpenable(nullptr));
  EXPECT_FALSE(NetworkUtil::isFileExisted(nullptr));
  EXPECT_FALSE(NetworkUtil::isDir(nullptr));
}

TEST(NetworkUtil, IsFileWritableLeavesFilesAlone) {
  zvtest::TempDir tmp;
  const std::string full = tmp.file("data.bin"), empty = tmp.file("empty"), missing = tmp.file("new.bin");
  zvtest::writeFile(full, std::string("\x00\xff" "abc", 5));
  zvtest::writeFile(empty, "");
  struct stat before;
  ASSERT_EQ(::stat(full.c_str(), &before), 0);

  EXPECT_TRUE(NetworkUtil::isFileWritable(wide(full).c_str()));
  EXPECT_EQ(zvtest::readFile(full), std::string("\x00\xff" "abc", 5));
  struct stat after;
  ASSERT_EQ(::stat(full.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  EXPECT_TRUE(NetworkUtil::isFileWritable(wide(empty).c_str()));
  EXPECT_EQ(zvtest::readFile(empty), "");

  EXPECT_TRUE(NetworkUtil::isFileWritable(wide(missing).c_str()));
  EXPECT_FALSE(zvtest::fileExists(missing));  // the probe file is gone again

  EXPECT_FALSE(NetworkUtil::isFileWritable(wide(tmp.file("no/such/file")).c_str()));
  EXPECT_FALSE(NetworkUtil::isFileWritable(wide(tmp.path()).c_str()));
  EXPECT_FALSE(NetworkUtil::isFileWritable(nullptr));

  if (::geteuid() != 0) {  // root writes whatever the mode says
    ASSERT_EQ(::chmod(full.c_str(), 0444), 0);
    EXPECT_FALSE(NetworkUtil::isFileWritable(wide(full).c_str()));
  }
}

TEST(NetworkUtil, CheckDirValid) {
  zvtest::TempDir tmp;
  zvtest::writeFile(tmp.file("file"), "x");
  struct Case {
    std::string path;
    int rc;
    bool dirAfter;
  } cases[] = {
      {tmp.path(), 0, true},
      {tmp.file("new"), 1, true},
      {tmp.file("new"), 0, true},  // made by the case before
      {tmp.file("slash/"), 1, true},
      {tmp.file("a/b"), -1, false},  // one level only
      {tmp.file("file"), -1, false},
      {"", -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetworkUtil::checkDirValid(wide(c.path).c_str()), c.rc) << c.path;
    EXPECT_EQ(isDirOnDisk(c.path), c.dirAfter) << c.path;
  }
  EXPECT_EQ(NetworkUtil::checkDirValid(nullptr), -1);
}

TEST(NetworkUtil, CreateRelativeFold) {
  zvtest::TempDir tmp;
  const int from = static_cast<int>(tmp.path().size());

  std::wstring path = wide(tmp.path() + "/x/y/z/file.txt");
  EXPECT_EQ(NetworkUtil::createRelativeFold(path, from), 0);
  EXPECT_TRUE(isDirOnDisk(tmp.file("x/y/z")));
  EXPECT_FALSE(zvtest::fileExists(tmp.file("x/y/z/file.txt")));  // the last part is not made

  // From the root: the leading '/' is never a level.
  for (int start : {-1, 0}) {
    std::wstring absolute = wide(tmp.path() + "/p" + std::to_string(-start) + "/q/r");
    EXPECT_EQ(NetworkUtil::createRelativeFold(absolute, start), 0) << start;
    EXPECT_TRUE(isDirOnDisk(tmp.path() + "/p" + std::to_string(-start) + "/q")) << start;
  }

  zvtest::writeFile(tmp.file("blocker"), "x");
  std::wstring blocked = wide(tmp.path() + "/blocker/sub/f");
  EXPECT_EQ(NetworkUtil::createRelativeFold(blocked, from), -1);
  // Levels at or before from are not looked at.
  const int afterBlocker = from + static_cast<int>(std::strlen("/blocker/sub"));
  EXPECT_EQ(NetworkUtil::createRelativeFold(blocked, afterBlocker), 0);
}

TEST(NetworkUtil, UnlinkDirRemovesTreeButNotLinkTargets) {
  zvtest::TempDir tmp;
  const std::string root = tmp.file("seed");
  makeDir(root);
  makeDir(root + "/a");
  makeDir(root + "/a/b");
  makeDir(root + "/empty");
  zvtest::writeFile(root + "/top.txt", "1");
  zvtest::writeFile(root + "/a/b/deep.txt", "2");
  makeDir(tmp.file("outside"));
  zvtest::writeFile(tmp.file("outside/keep.txt"), "3");
  ASSERT_EQ(::symlink(tmp.file("outside").c_str(), (root + "/a/link").c_str()), 0);

  EXPECT_EQ(NetworkUtil::unlinkDir(wide(root + "/").c_str()), 0);
  EXPECT_FALSE(zvtest::fileExists(root));
  EXPECT_EQ(zvtest::readFile(tmp.file("outside/keep.txt")), "3");

  EXPECT_EQ(NetworkUtil::unlinkDir(wide(root + "/").c_str()), -1);
  EXPECT_EQ(NetworkUtil::unlinkDir(nullptr), -1);
}

TEST(NetworkUtil, HasFileInDir) {
  zvtest::TempDir tmp;
  const std::string root = tmp.file("seed");
  makeDir(root);
  makeDir(root + "/a");
  makeDir(root + "/a/b");
  makeDir(root + "/c");
  const std::wstring w = wide(root + "/");
  EXPECT_FALSE(NetworkUtil::hasFileInDir(w.c_str()));  // only folders

  zvtest::writeFile(root + "/a/b/deep.bin", "");
  EXPECT_TRUE(NetworkUtil::hasFileInDir(w.c_str()));
  EXPECT_TRUE(NetworkUtil::hasFileInDir(wide(root).c_str()));  // without the trailing '/'

  EXPECT_FALSE(NetworkUtil::hasFileInDir(wide(tmp.file("missing/")).c_str()));
  EXPECT_FALSE(NetworkUtil::hasFileInDir(nullptr));
}

TEST(NetworkUtil, CheckFilenameExistTable) {
  zvtest::TempDir tmp;
  const std::string d = tmp.path() + "/";
  zvtest::writeFile(d + "FILE.TXT", "");
  zvtest::writeFile(d + "file_1.txt", "");
  makeDir(d + "MEDIA");
  makeDir(d + "my.dir");
  zvtest::writeFile(d + "noext", "");
  zvtest::writeFile(d + "trailing.", "");
  zvtest::writeFile(d + "a.b.c", "");

  struct Case {
    std::string path;
    bool isDir;
    std::string out;
  } cases[] = {
      {d + "file.txt", false, d + "file_2.txt"},  // FILE.TXT and file_1.txt taken, case folded
      {d + "media/", true, d + "media_1/"},
      {d + "free.txt", false, d + "free.txt"},
      {d + "free/", true, d + "free/"},
      {d + "noext", false, d + "noext_1"},
      {d + "trailing.", false, d + "trailing_1."},
      {d + "a.b.c", false, d + "a.b_1.c"},  // the last '.' starts the extension
      {d + "my.dir/", true, d + "my.dir_1/"},  // a folder has no extension
      {"plain.txt", false, "plain.txt"},       // no folder: as given
      {"media/", true, "media/"},
      // A folder that cannot be opened hides nothing.
      {d + "missing/x.txt", false, d + "missing/x.txt"},
  };
  for (const Case& c : cases) {
    std::wstring out = L"junk";
    EXPECT_EQ(NetworkUtil::checkFilenameExist(wide(c.path).c_str(), c.isDir, out), 0) << c.path;
    EXPECT_EQ(narrow(out), c.out) << c.path;
  }

  // A '.' in a folder above is not an extension.
  makeDir(d + "v1.2");
  zvtest::writeFile(d + "v1.2/readme", "");
  std::wstring out;
  EXPECT_EQ(NetworkUtil::checkFilenameExist(wide(d + "v1.2/readme").c_str(), false, out), 0);
  EXPECT_EQ(narrow(out), d + "v1.2/readme_1");
  EXPECT_EQ(NetworkUtil::checkFilenameExist(nullptr, false, out), -1);
}

namespace {

std::string stampName(const std::string& base, const std::string& ext, time_t t) {
  struct tm local;
  ::localtime_r(&t, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%2d-%2d_%2d-%2d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min);
  return base + stamp + ext;
}

}  // namespace

TEST(NetworkUtil, CheckFilenameExistWhenEverySuffixIsTaken) {
  zvtest::TempDir tmp;
  const std::string base = tmp.path() + "/seed";
  zvtest::writeFile(base + ".dat", "");
  for (int n = 1; n <= 499; ++n) zvtest::writeFile(base + "_" + std::to_string(n) + ".dat", "");

  const time_t now = static_cast<time_t>(zv::platform::wallClock().sec());
  std::wstring out;
  ASSERT_EQ(NetworkUtil::checkFilenameExist(wide(base + ".dat").c_str(), false, out), 0);
  const std::string got = narrow(out);
  EXPECT_TRUE(got == stampName(base, ".dat", now) || got == stampName(base, ".dat", now + 60)) << got;

  // With the time-stamped names taken as well there is no free name left: fail, name nothing.
  zvtest::writeFile(stampName(base, ".dat", now), "");
  zvtest::writeFile(stampName(base, ".dat", now + 60), "");
  out = L"junk";
  EXPECT_EQ(NetworkUtil::checkFilenameExist(wide(base + ".dat").c_str(), false, out), -1);
  EXPECT_TRUE(out.empty());
}

// ---- Answers and parsed values ----

namespace {

using P2P::Network::Command;
using P2P::Network::LeafNode;
using P2P::Network::XMLNode;
using P2P::System::ErrorCode;

struct SentAnswers {
  std::vector<Command*> commands;
  ~SentAnswers() {
    for (Command* c : commands) c->release();
  }
  void attach(zvtest::StubTransport& tl) {
    tl.onSend = [this](Command* c, ACE_INET_Addr*) {
      c->addref();
      commands.push_back(c);
    };
  }
};

}  // namespace

TEST(NetworkUtilAnswers, OkAndErrorResponsesCarryTheRequestId) {
  zvtest::StubTransport tl;
  tl.result = 1;
  SentAnswers sent;
  sent.attach(tl);
  EXPECT_EQ(NetworkUtil::sendResponseOKCmd(71, &tl, nullptr), 1);
  EXPECT_EQ(NetworkUtil::sendResponseErrorCmd(72, 90, 1234, &tl, nullptr, L"cn", nullptr), 1);
  ErrorCode::setLastErrorCode(70, 5);
  EXPECT_EQ(NetworkUtil::sendResponseErrorCmd(73, &tl, nullptr), 1);
  ASSERT_EQ(sent.commands.size(), 3u);

  auto* ok = dynamic_cast<P2P::Network::CmdResponseOK*>(sent.commands[0]);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->getType(), Command::TYPE_RESPONSE);
  EXPECT_EQ(ok->getRequestID(), 71u);
  EXPECT_EQ(ok->ref_count(), 1);

  auto* error = dynamic_cast<P2P::Network::CmdResponseError*>(sent.commands[1]);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->getType(), Command::TYPE_ERROR_RESPONSE);
  EXPECT_EQ(error->getRequestID(), 72u);
  EXPECT_EQ(error->getErrorType(), 90);
  EXPECT_EQ(error->getErrorCode(), 1234u);
  EXPECT_EQ(std::wstring(error->getMessage_CN()), L"cn");
  EXPECT_EQ(error->getMessage_EN(), nullptr);

  auto* last = dynamic_cast<P2P::Network::CmdResponseError*>(sent.commands[2]);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->getRequestID(), 73u);
  EXPECT_EQ(last->getErrorType(), 70);
  EXPECT_EQ(last->getErrorCode(), 5u);
  EXPECT_EQ(last->getMessage_CN(), nullptr);
}

TEST(NetworkUtilAnswers, RefusedAnswersAreLogged) {
  zvtest::StubTransport tl;
  tl.result = -1;
  std::string logged;
  {
    zvtest::LogCapture log;
    EXPECT_EQ(NetworkUtil::sendResponseOKCmd(5, &tl, nullptr), -1);
    EXPECT_EQ(NetworkUtil::sendResponseErrorCmd(6, 20, 1, &tl, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(NetworkUtil::sendResponseOKCmd(7, nullptr, nullptr), -1);
    logged = log.text();
  }
  EXPECT_EQ(logged,
            "[NetworkUtil::sendResponseOKCmd]Send the respons-ok command error for request id 5 \n"
            "[NetworkUtil::sendResponseErrorCmd]Send the respons-error error for request id 6 \n"
            "[NetworkUtil::sendResponseOKCmd]Send the respons-ok command error for request id 7 \n");
}

TEST(NetworkUtilParseValue, ByNameAtTheEndAndAtAnotherName) {
  LeafNode nameless(nullptr, XMLNode::TYPE_UINT32);
  nameless.setValue_32(0xA0B0C0D0);
  LeafNode named("CmdLT", XMLNode::TYPE_UINT8);
  named.setValue_8(9);
  wchar_t wide[] = L"w\u00e9";
  LeafNode wideText("CmdMC", wide, false);
  char narrowChars[] = "abc";
  LeafNode narrowText("CmdNa", narrowChars, false);
  char raw[] = {1, 2, 3};
  LeafNode bytes("CmdBy", raw, 3, false);
  std::vector<XMLNode*> nodes = {&nameless, &named, &wideText, &narrowText, &bytes};
  auto at = [&](size_t i) { return nodes.begin() + static_cast<long>(i); };

  unsigned int u32 = 0;
  EXPECT_TRUE(NetworkUtil::parseValue(nullptr, at(0), nodes.end(), u32));
  EXPECT_EQ(u32, 0xA0B0C0D0u);
  uint64_t u64 = 0;
  EXPECT_TRUE(NetworkUtil::parseValue("Any", at(0), nodes.end(), u64));  // nameless matches any name
  EXPECT_EQ(u64, 0xA0B0C0D0u);
  unsigned char u8 = 0;
  EXPECT_TRUE(NetworkUtil::parseValue("CmdLT", at(1), nodes.end(), u8));
  EXPECT_EQ(u8, 9);
  unsigned short u16 = 0;
  EXPECT_TRUE(NetworkUtil::parseValue("CmdLT", at(1), nodes.end(), u16));
  wchar_t* w = nullptr;
  EXPECT_TRUE(NetworkUtil::parseValue("CmdMC", at(2), nodes.end(), w));
  EXPECT_EQ(w, wide);
  char* n = nullptr;
  EXPECT_TRUE(NetworkUtil::parseValue("CmdNa", at(3), nodes.end(), n));
  EXPECT_EQ(n, narrowChars);
  unsigned int len = 0;
  EXPECT_TRUE(NetworkUtil::parseValue("CmdBy", at(4), nodes.end(), n, len));
  EXPECT_EQ(n, raw);
  EXPECT_EQ(len, 3u);

  struct Refusal {
    const char* what;
    std::function<bool()> parse;
    const char* logged;
  };
  const Refusal refusals[] = {
      {"at the end", [&] { return NetworkUtil::parseValue("CmdLT", nodes.end(), nodes.end(), u8); },
       "[NetworkUtil::parseValue]Unexpected ended \n"},
      {"another name", [&] { return NetworkUtil::parseValue("CmdXX", at(1), nodes.end(), u8); },
       "[NetworkUtil::parseValue]Not an expected XML node, node is CmdLT \n"},
      {"a named node for a null name", [&] { return NetworkUtil::parseValue(nullptr, at(1), nodes.end(), u32); },
       "[NetworkUtil::parseValue]Not an expected XML node, node is CmdLT \n"},
      {"narrow text read as wide", [&] { return NetworkUtil::parseValue("CmdNa", at(3), nodes.end(), w); },
       "[NetworkUtil::parseValue]Not an expected XML node, node is CmdNa \n"},
      {"a number read as text", [&] { return NetworkUtil::parseValue("CmdLT", at(1), nodes.end(), n); },
       "[NetworkUtil::parseValue]Not an expected XML node, node is CmdLT \n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    ErrorCode::setLastErrorCode(0, 0);
    std::string logged;
    {
      zvtest::LogCapture log;
      EXPECT_FALSE(r.parse());
      logged = log.text();
    }
    EXPECT_EQ(logged, r.logged);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
    EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
  }
}
