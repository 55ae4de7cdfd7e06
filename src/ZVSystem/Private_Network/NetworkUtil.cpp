#include "Private_Network/NetworkUtil.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/OS_NS_unistd.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <ace/Synch_Options.h>
#include <ace/UUID.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <deque>
#include <new>
#include <set>

#include "Private_Network/AddrText.h"
#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CmdResponseOK.h"
#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/Cmd/Command.h"
#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProxyHandler.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_Network/TransportLayer.h"
#include "Private_Network/XMLNode.h"
#include "Private_System/ThreadRole.h"
#include "Private_System/ErrorCode.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/LocalAddresses.h"
#include "platform/SysError.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {

const size_t kMaxLocalIPs = 500;
const unsigned short kLocalIPPort = 100;
const int kMaxNameSuffix = 499;

// The file-system form of a wide path.
std::string fsPath(const wchar_t* path) { return zv::platform::toUtf8(path, std::wcslen(path)); }
std::string fsPath(const std::wstring& path) { return zv::platform::toUtf8(path); }

bool opensAsDir(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

// Only a-z, as a Windows peer's file system folds names.
std::wstring upperAscii(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  return text;
}

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Position of the last '/' or '\', or npos.
size_t lastSeparator(const wchar_t* path) {
  size_t last = std::wstring::npos;
  for (size_t i = 0; path[i] != L'\0'; ++i) {
    if (isSeparator(path[i])) last = i;
  }
  return last;
}

// Empties the directory open at fd and closes fd. Links are unlinked as
// they are: following one would delete files outside the tree.
void clearDir(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const int dirFd = ::dirfd(dir);
  while (const struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) clearDir(sub);
      ::unlinkat(dirFd, name, AT_REMOVEDIR);
    } else {
      ::unlinkat(dirFd, name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

bool isPrivateAddress(uint32_t ip) {
  struct Range {
    uint32_t first;
    uint32_t last;
  };
  static const Range kRanges[] = {
      {0x7F000000u, 0x7FFFFFFFu},  // 127.0.0.0 - 127.255.255.255
      {0xC0A80000u, 0xC0A8FFFFu},  // 192.168.0.0 - 192.168.255.255
      {0x0A000000u, 0x0AFFFFFFu},  // 10.0.0.0 - 10.255.255.255
      {0xAC100000u, 0xAC1FFFFFu},  // 172.16.0.0 - 172.31.255.255
      {0xACE00000u, 0xACFFFFFFu},  // 172.224.0.0 - 172.255.255.255
  };
  for (const Range& range : kRanges) {
    if (ip >= range.first && ip <= range.last) return true;
  }
  return false;
}

// ---- Addresses and nodes ----

// ---- Connections ----

namespace {

const int kConnectAttempts = 3;
const ACE_Time_Value kConnectWait(7, 1000);
const uint64_t kConnectRetryPauseMs = 1000;
const ACE_Time_Value kTestConnectWait(5);
// Between two looks at a tunnel that is still opening.
const uint64_t kProxyPollMs = 5;

int connectError() {
  int e = zv::platform::lastSystemError();
  return e != 0 ? e : EINVAL;
}

}  // namespace

bool NetworkUtil::localBindAddr(ACE_INET_Addr& local) {
  NodeInformation* node = NodeInformation::instance();
  if (node == nullptr || !node->isBindLocalIP()) return false;
  local.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(node->getLocalIntIP()));
  return true;
}

namespace {
// The blocking connect of both createTCPConnection forms. callBack, when given, is registered before
// the handler opens, so that it hears the connected state.
int connectBlocking(ACE_INET_Addr& to, TCPSvcHandler*& out, unsigned char aliveType,
                    TransportLayerCallBack* callBack);
}  // namespace

int NetworkUtil::createTCPConnection(unsigned short, ACE_INET_Addr& to, TCPSvcHandler*& out, unsigned char aliveType) {
  return connectBlocking(to, out, aliveType, nullptr);
}

namespace {
int connectBlocking(ACE_INET_Addr& to, TCPSvcHandler*& out, unsigned char aliveType,
                    TransportLayerCallBack* callBack) {
  out = nullptr;
  TCPSvcHandler* handler = new (std::nothrow) TCPSvcHandler();
  if (handler == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
    return -1;
  }
  handler->aliveType(aliveType);
  if (callBack != nullptr) handler->registerCallBack(callBack);
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    ACE_INET_Addr local;
    const bool bind = NetworkUtil::localBindAddr(local);
    ACE_SOCK_Connector connector;
    ACE_Time_Value wait = kConnectWait;
    errno = 0;
    if (connector.connect(handler->peer(), to, &wait, bind ? static_cast<const ACE_Addr&>(local) : ACE_Addr::sap_any) !=
        -1) {
      if (handler->open() == -1) {
        // No reactor place (or no registration): the connection cannot be served.
        handler->remove_reference();
        return -1;
      }
      out = handler;
      return 0;
    }
    const int e = connectError();
    if (handler->peer().get_handle() != ACE_INVALID_HANDLE) handler->peer().close();
    wchar_t* text = NetworkUtil::INET_To_Char(to);
    ACE_ERROR((LM_ERROR, "connected failed, error code %d, remote ip %W , retry :%d", e, text, attempt));
    delete[] text;
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    zv::platform::sleepMs(kConnectRetryPauseMs);
  }
  const ErrorCode last = ErrorCode::getLastErrorCode();
  handler->remove_reference();
  ErrorCode::setLastErrorCode(last.getType(), last.getErrorCode());
  return -1;
}
}  // namespace

int NetworkUtil::createTCPConnection(ACE_INET_Addr& to, TCPSvcHandler*& out, bool blocking,
                                     TransportLayerCallBack* callBack, ACE_Time_Value timeout,
                                     unsigned char aliveType) {
  out = nullptr;
  if (blocking) {
    const int rc = connectBlocking(to, out, aliveType, callBack);
    if (rc == 0) out->registerCallBack(callBack);
    return rc;
  }
  NetworkController* controller = NetworkController::instance();
  TCPConnector* connector = controller != nullptr ? controller->getTCPConnector() : nullptr;
  if (connector == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return -1;
  }
  TCPSvcHandler* handler =
      callBack != nullptr ? new (std::nothrow) TCPSvcHandler(callBack) : new (std::nothrow) TCPSvcHandler();
  if (handler == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
    return -1;
  }
  handler->reactor(nullptr);
  handler->aliveType(aliveType);
  handler->setConnectorMade(true);
  // Through the connector's reactor: the caller never waits for the connect.
  ACE_Synch_Options options(ACE_Synch_Options::USE_REACTOR | ACE_Synch_Options::USE_TIMEOUT, timeout);
  errno = 0;
  TCPSvcHandler* started = handler;
  ACE_INET_Addr local;
  const bool bind = localBindAddr(local);
  if (connector->connect(started, to, options, bind ? local : ACE_sap_any_cast(const ACE_INET_Addr&)) != -1 ||
      errno == EWOULDBLOCK) {
    out = handler;
    return 1;
  }
  const int e = connectError();
  handler->remove_reference();
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
  return -1;
}

int NetworkUtil::createTCPProxyConnection(std::vector<Proto_Addr>& rsList, ACE_INET_Addr& to, TransportLayer*& out,
                                          Proto_Addr& proxy, std::string user, std::string password, bool wait,
                                          int waitSeconds) {
  out = nullptr;
  ProxyHandler* tunnel = new (std::nothrow) ProxyHandler(rsList);
  if (tunnel == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
    return -1;
  }
  Proto_Addr target;
  target.setTCPAddr(to);
  tunnel->setProxyInfo(target, proxy, user, password);
  const int rc = tunnel->start();
  out = tunnel;
  if (!wait) return rc;
  const uint64_t began = zv::platform::monotonicMs();
  const uint64_t limit = waitSeconds > 0 ? static_cast<uint64_t>(waitSeconds) * 1000 : 0;
  for (;;) {
    const TransportLayer::CONNECTIONSTATE state = tunnel->getConState();
    if (state == TransportLayer::STATE_CONNECTED) return 0;
    if (state == TransportLayer::STATE_CLOSED) {
      const unsigned int e = tunnel->last_error();
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e != 0 ? static_cast<int>(e) : zv::platform::WSAECONNRESET_CODE);
      break;
    }
    if (zv::platform::monotonicMs() - began >= limit) {
      ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, zv::platform::ERROR_SEM_TIMEOUT_CODE);
      break;
    }
    zv::platform::sleepMs(kProxyPollMs);
  }
  // The caller gets nothing to release: a tunnel nobody holds would keep its
  // proxy connection open.
  const ErrorCode failure = ErrorCode::getLastErrorCode();
  out = nullptr;
  tunnel->close_tl();
  tunnel->release_ref();
  ErrorCode::setLastErrorCode(failure.getType(), failure.getErrorCode());
  return -1;
}

int NetworkUtil::testTCPConnection(ACE_INET_Addr to) {
  ACE_SOCK_Stream stream;
  ACE_SOCK_Connector connector;
  ACE_Time_Value wait = kTestConnectWait;
  errno = 0;
  if (connector.connect(stream, to, &wait) == -1) {
    const int e = connectError();
    if (e != zv::platform::ERROR_SEM_TIMEOUT_CODE) {
      wchar_t* text = INET_To_Char(to);
      ACE_ERROR((LM_ERROR, "[NetworkUtil::testTCPConnection], error code:%d ,peer %W", e, text));
      delete[] text;
    }
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e);
    if (stream.get_handle() != ACE_INVALID_HANDLE) stream.close();
    return -1;
  }
  stream.close();
  return 0;
}

int NetworkUtil::isTCPConnectable(const char* host, unsigned short port) {
  ACE_INET_Addr addr;
  if (host == nullptr || addr.set(port, host, 1, AF_INET) == -1) return -1;
  ACE_HANDLE handle = ACE_OS::socket(AF_INET, SOCK_STREAM, 0);
  if (handle == ACE_INVALID_HANDLE) return -2;
  int rc;
  do {
    rc = ACE_OS::connect(handle, static_cast<sockaddr*>(addr.get_addr()), addr.get_size());
  } while (rc == -1 && errno == EINTR);
  // A connect retried after a signal may find it finished already.
  if (rc == -1 && errno == EISCONN) rc = 0;
  ACE_OS::closesocket(handle);
  return rc == 0 ? 0 : -3;
}

wchar_t* NetworkUtil::INET_To_Char(const ACE_INET_Addr& addr) {
  wchar_t* text = new wchar_t[50];
  // Digits, dots and a colon: each character is its own wide character.
  const std::string narrow = addrText(addr);
  size_t i = 0;
  for (; i < narrow.size() && i + 1 < 50; ++i) text[i] = static_cast<wchar_t>(narrow[i]);
  text[i] = L'\0';
  return text;
}

bool NetworkUtil::Char_To_INET(const wchar_t* text, ACE_INET_Addr& out) {
  out.set(static_cast<u_short>(0), static_cast<ACE_UINT32>(INADDR_ANY));
  if (text == nullptr) return false;
  // Digits, dots and one colon, at most "255.255.255.255:65535".
  std::string narrow;
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    const bool allowed = (*c >= L'0' && *c <= L'9') || *c == L'.' || *c == L':';
    if (!allowed || narrow.size() >= 21) return false;
    narrow += static_cast<char>(*c);
  }
  const size_t colon = narrow.rfind(':');
  if (colon == std::string::npos || colon + 1 == narrow.size() || narrow.size() - colon > 6) return false;
  const std::string host = narrow.substr(0, colon);
  in_addr ip;
  if (host.find(':') != std::string::npos || inet_pton(AF_INET, host.c_str(), &ip) != 1) return false;
  const unsigned long port = std::strtoul(narrow.c_str() + colon + 1, nullptr, 10);
  if (port > 65535) return false;
  out.set(static_cast<u_short>(port), static_cast<ACE_UINT32>(ntohl(ip.s_addr)));
  return true;
}

int NetworkUtil::getLocalIPList(std::list<ACE_INET_Addr>& out, bool /*flag*/) {
  std::vector<uint32_t> ips;
  if (zv::platform::localIPv4Addresses(ips) != 0) {
    const int err = zv::platform::lastSystemError();
    ACE_ERROR((LM_ERROR, "[NetworkUtil::getLocalIPList]Get host name error, error:%d", err));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, err);
    return -1;
  }
  size_t added = 0;
  for (uint32_t ip : ips) {
    if (added == kMaxLocalIPs) break;
    ACE_INET_Addr addr;
    addr.set(static_cast<u_short>(kLocalIPPort), static_cast<ACE_UINT32>(ip), 1, 0);
    out.push_back(addr);
    ++added;
  }
  return 1;
}

bool NetworkUtil::isLocalMachineIP(ACE_INET_Addr addr) {
  const uint32_t ip = addr.get_ip_address();
  if ((ip >> 24) == 127u) return true;
  std::list<ACE_INET_Addr> local;
  if (getLocalIPList(local) == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkUtil::isLocalMachineIP]Getting Local IP list error.\n"));
    return false;
  }
  for (const ACE_INET_Addr& one : local) {
    if (one.get_ip_address() == ip) return true;
  }
  return false;
}

void NetworkUtil::getAddrFromStr(char* text, std::vector<Proto_Addr>& out) {
  if (text == nullptr) return;
  char* rest = nullptr;
  for (char* token = ::strtok_r(text, ";", &rest); token != nullptr; token = ::strtok_r(nullptr, "; ", &rest)) {
    // A fresh address per entry: a failed entry must not lend its ip to the next.
    Proto_Addr addr;
    if (addr.setAddr(token, true) == 0 && addr.getIntIP() != 0) out.push_back(addr);
  }
}

bool NetworkUtil::newUUID(std::string& out) {
  ACE_Utils::UUID_Generator* generator = ACE_Utils::UUID_GENERATOR::instance();
  if (generator == nullptr) return false;
  generator->init();
  ACE_Utils::UUID* uuid = generator->generate_UUID(0x0001, 0x80);
  if (uuid == nullptr) return false;
  out = uuid->to_string()->c_str();
  delete uuid;
  return true;
}

bool NetworkUtil::newNodeUUID(std::string& out) {
  // Random, not time-based: processes started together (a swarm's nodes in
  // one network namespace without a hardware address) drew the same
  // time-based uuid from ACE's generator, whose node part is then the same
  // for every process, and their peers took two nodes for one.
  unsigned char bytes[16];
  if (!zv::platform::crypto::randomBytes(bytes, sizeof bytes)) return false;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 0x80, as before
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  out = text;
  return true;
}

int NetworkUtil::isActiveConnPoint(std::vector<Proto_Addr>& rsList, NodeInformation* peer) {
  NodeInformation* local = NodeInformation::instance();
  if (peer == nullptr || local == nullptr) return -1;
  if (peer->getUUID() == local->getUUID()) return -1;
  if (local->getRemoteIntIP(rsList) == peer->getRemoteIntIP(rsList) &&
      local->getLocalIntIP() == peer->getLocalIntIP() && local->getLocalUDPPort() == peer->getLocalUDPPort()) {
    return -1;
  }

  // A serving node (portal or CDS) waits; the ordinary node calls it.
  const unsigned char serving = NodeInformation::TYPE_PORTAL | NodeInformation::TYPE_CDS;
  const bool localServes = (local->getType() & serving) != 0;
  const bool peerServes = (peer->getType() & serving) != 0;
  if (localServes != peerServes) return localServes ? 0 : 1;

  // The more firewalled side calls the more open one.
  const unsigned char localFirewall = local->getFirewallValue(rsList);
  const unsigned char peerFirewall = peer->getFirewallValue(rsList);
  if (localFirewall != peerFirewall) return peerFirewall < localFirewall ? 1 : 0;

  return local->getUUID() > peer->getUUID() ? 1 : 0;
}

// ---- Paths, files and folders ----

void NetworkUtil::standardizeDir(std::wstring& path, bool noSlash) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  // An empty path would otherwise become the root folder.
  if (!noSlash && !path.empty() && path.back() != L'/') path += L'/';
}

bool NetworkUtil::isFileOpenable(const wchar_t* path) {
  if (path == nullptr) return false;
  const int fd = ::open(fsPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool file = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return file;
}

bool NetworkUtil::isFileExisted(const wchar_t* path) {
  if (path == nullptr) return false;
  struct stat st;
  return ::stat(fsPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool NetworkUtil::isDir(const wchar_t* path) {
  if (path == nullptr) return false;
  return opensAsDir(fsPath(path));
}

bool NetworkUtil::isFileWritable(const wchar_t* path) {
  if (path == nullptr) return false;
  const std::string name = fsPath(path);
  // An existing file is only opened: writing a probe byte into the user's
  // file would corrupt it if the process died before putting it back.
  const int flags = O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(name.c_str(), flags);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != ENOENT) return false;

  fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno != EEXIST) return false;
    // Someone else created it meanwhile: it is theirs, only open it.
    fd = ::open(name.c_str(), flags);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  const unsigned char probe = 0x0F;
  ssize_t written;
  do {
    written = ::write(fd, &probe, 1);
  } while (written < 0 && errno == EINTR);
  ::close(fd);
  ::unlink(name.c_str());
  return written == 1;
}

int NetworkUtil::checkDirValid(const wchar_t* path) {
  if (path == nullptr) return -1;
  const std::string name = fsPath(path);
  if (opensAsDir(name)) return 0;
  if (::mkdir(name.c_str(), 0777) != 0) return -1;
  return opensAsDir(name) ? 1 : -1;
}

int NetworkUtil::createRelativeFold(std::wstring& path, int from) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != L'/') continue;
    if (from >= 0 && i <= static_cast<size_t>(from)) continue;
    if (i == 0) continue;  // the root always exists
    const std::wstring level = path.substr(0, i);
    if (checkDirValid(level.c_str()) == -1) {
      ACE_ERROR((LM_ERROR, "path not exist,path:%W", level.c_str()));
      return -1;
    }
  }
  return 0;
}

std::wstring NetworkUtil::getDir(const wchar_t* path) {
  if (path == nullptr) return std::wstring();
  const size_t last = lastSeparator(path);
  if (last == std::wstring::npos) return L"./";
  return std::wstring(path, last + 1);
}

std::wstring NetworkUtil::getName(const wchar_t* path) {
  if (path == nullptr) return std::wstring();
  const size_t last = lastSeparator(path);
  if (last == std::wstring::npos) return path;
  return std::wstring(path + last + 1);
}

int NetworkUtil::unlinkDir(const wchar_t* path) {
  if (path == nullptr) return -1;
  const std::string name = fsPath(path);
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  clearDir(fd);
  ::rmdir(name.c_str());
  return 0;
}

bool NetworkUtil::hasFileInDir(const wchar_t* path) {
  if (path == nullptr) return false;
  std::deque<std::string> pending;
  pending.push_back(fsPath(path));
  while (!pending.empty()) {
    std::string dirName = pending.front();
    pending.pop_front();
    if (dirName.empty() || dirName.back() != '/') dirName += '/';
    DIR* dir = ::opendir(dirName.c_str());
    if (dir == nullptr) continue;
    bool found = false;
    while (const struct dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      const std::string full = dirName + entry->d_name;
      struct stat st;
      if (::lstat(full.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(full);
      } else {
        found = true;
        break;
      }
    }
    ::closedir(dir);
    if (found) return true;
  }
  return false;
}

int NetworkUtil::checkFilenameExist(const wchar_t* path, bool isDir, std::wstring& out) {
  out.clear();
  if (path == nullptr) return -1;
  std::wstring work(path);
  if (isDir && !work.empty() && work.back() == L'/') work.pop_back();
  const wchar_t* slash = isDir ? L"/" : L"";

  const size_t lastSlash = work.rfind(L'/');
  if (lastSlash == std::wstring::npos) {
    out = path;
    return 0;
  }

  const std::wstring dirName = work.substr(0, lastSlash + 1);
  std::set<std::wstring> taken;
  DIR* dir = ::opendir(fsPath(dirName).c_str());
  if (dir == nullptr) {
    ACE_ERROR((LM_ERROR, "Cannot open the seed dir: %W", dirName.c_str()));
  } else {
    while (const struct dirent* entry = ::readdir(dir)) {
      taken.insert(upperAscii(dirName + zv::platform::fromUtf8(entry->d_name, std::strlen(entry->d_name))));
    }
    ::closedir(dir);
  }
  auto isTaken = [&taken](const std::wstring& candidate) { return taken.count(upperAscii(candidate)) != 0; };

  if (!isTaken(work)) {
    out = work + slash;
    return 0;
  }

  // Only a '.' of the name itself starts an extension, not one of a folder above it.
  std::wstring base = work;
  std::wstring extension;
  if (!isDir) {
    const size_t dot = work.rfind(L'.');
    if (dot != std::wstring::npos && dot > lastSlash) {
      base = work.substr(0, dot);
      extension = L"." + work.substr(dot + 1);
    }
  }

  for (int n = 1; n <= kMaxNameSuffix; ++n) {
    const std::wstring candidate = base + L"_" + std::to_wstring(n) + extension;
    if (!isTaken(candidate)) {
      out = candidate + slash;
      return 0;
    }
  }

  const time_t now = static_cast<time_t>(zv::platform::wallClock().sec());
  struct tm local;
  std::memset(&local, 0, sizeof local);
  ::localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%2d-%2d_%2d-%2d", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min);
  const std::wstring candidate = base + zv::platform::fromUtf8(stamp, std::strlen(stamp)) + extension;
  if (isTaken(candidate)) {
    ACE_ERROR((LM_ERROR, "[NetworkUtil::checkFilenameExist]No free name for %W\n", work.c_str()));
    return -1;
  }
  out = candidate + slash;
  return 0;
}

// ---- Sending commands ----

namespace {

const unsigned int kWaitPollMs = 5;

// A wait on a thread that delivers answers could only end by its time-out.
bool refuseWaitHere(Command* command, const char* where) {
  if (!P2P::System::ThreadRole::deliversAnswers()) return false;
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 38);
  ACE_ERROR((LM_ERROR,
             "[NetworkUtil::%C]Can't wait for the response of the command %C with request id %d on a thread that "
             "delivers responses \n",
             where, command != nullptr ? command->comments().c_str() : "", command != nullptr ? static_cast<int>(command->getRequestID()) : 0));
  return true;
}

}  // namespace

int NetworkUtil::sendCmd(std::vector<Proto_Addr>& rsList, CmdSmartPt& command, unsigned char type,
                         const Proto_Addr& to, unsigned char firewall, unsigned char nat, ACE_INET_Addr* chosen) {
  Command* cmd = command.cmd();
  CommandManager* manager = CommandManager::instance();
  NetworkController* controller = NetworkController::instance();
  if (cmd == nullptr || manager == nullptr || controller == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    ACE_ERROR((LM_ERROR, "[NetworkUtil::sendCmd]No command to send to %C", to.getAddrStr()));
    return -1;
  }
  cmd->setType(type);
  cmd->setRequestID(manager->increase());

  ACE_INET_Addr address;
  TransportLayer* transport = controller->getCommandTransportLayer(rsList, to, firewall, nat, address, true);
  if (transport == nullptr) {
    ACE_ERROR((LM_ERROR, "[NetworkUtil::sendCmd]The Command Transport Layer to %C is NULL, firewall:%d, nat:%d",
               to.getAddrStr(), static_cast<int>(firewall), static_cast<int>(nat)));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 27);
    return -1;
  }
  const int sent = manager->sendCommand(cmd, transport, &address);
  transport->release_ref();
  if (sent == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkUtil::sendCmd]Failed to send command to %C", to.getAddrStr()));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 2100);
    return -1;
  }
  if (chosen != nullptr) *chosen = address;
  return 0;
}

int NetworkUtil::sendRequestCmd(std::vector<Proto_Addr>& rsList, CmdSmartPt& command, const Proto_Addr& to,
                                unsigned char firewall, unsigned char nat, unsigned char wait,
                                ACE_INET_Addr* chosen) {
  if (wait != 0 && refuseWaitHere(command.cmd(), "sendRequestCmd")) return -1;
  const int sent = sendCmd(rsList, command, Command::TYPE_REQUEST, to, firewall, nat, chosen);
  if (sent == -1) return sent;
  if (wait == 0) return 1;
  return waitingCommandResponse(command.cmd(), 0);
}

int NetworkUtil::sendNotifyCmd(std::vector<Proto_Addr>& rsList, CmdSmartPt& command, const Proto_Addr& to,
                               unsigned char firewall, unsigned char nat, ACE_INET_Addr* chosen) {
  return sendCmd(rsList, command, Command::TYPE_ONEWAY, to, firewall, nat, chosen);
}

int NetworkUtil::sendResponseCmd(Command* command, unsigned int requestId, TransportLayer* via, ACE_INET_Addr* to) {
  if (command == nullptr) return -1;
  command->setType(Command::TYPE_RESPONSE);
  command->setRequestID(requestId);
  const int sent = via != nullptr ? via->sendData_tl(command, to) : -1;
  command->release();
  return sent;
}

namespace {

// The body of both waits; keepWaiting() is read at every poll.
template <class KeepWaiting>
int waitForResponse(Command* command, KeepWaiting keepWaiting, unsigned short seconds) {
  if (command == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 38);
    return -1;
  }
  if (refuseWaitHere(command, "waitingCommandResponse")) return -1;
  const uint64_t waitMs = seconds != 0
                              ? static_cast<uint64_t>(seconds) * 1000u
                              : static_cast<uint64_t>(command->getTimeout().sec()) * 1000u * (command->getRetry() + 1u);
  const uint64_t start = zv::platform::monotonicMs();
  while (keepWaiting()) {
    if (zv::platform::monotonicMs() - start >= waitMs) break;
    if (command->getResponseState() != 0) return 1;
    ACE_OS::sleep(ACE_Time_Value(0, kWaitPollMs * 1000));
  }
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 38);
  ACE_ERROR((LM_ERROR,
             "[NetworkUtil::waitingCommandResponse] Time out occurred when waiting  the command %C for response with "
             "request id %d \n",
             command->comments().c_str(), static_cast<int>(command->getRequestID())));
  return -1;
}

}  // namespace

int NetworkUtil::waitingCommandResponse(Command* command, bool& keepWaiting, unsigned short seconds) {
  // keepWaiting is cleared by another thread.
  return waitForResponse(command, [&keepWaiting] { return __atomic_load_n(&keepWaiting, __ATOMIC_ACQUIRE); },
                         seconds);
}

int NetworkUtil::waitingCommandResponse(Command* command, const std::atomic<bool>& keepWaiting,
                                        unsigned short seconds) {
  return waitForResponse(command, [&keepWaiting] { return keepWaiting.load(); }, seconds);
}

int NetworkUtil::waitingCommandResponse(Command* command, unsigned short) {
  bool keepWaiting = true;
  return waitingCommandResponse(command, keepWaiting, 0);
}

bool NetworkUtil::updateNodeRemoteIP(TransportLayer* via, ACE_INET_Addr* from, Proto_Addr& addr, bool skip) {
  if (from == nullptr || skip) return false;
  const uint32_t ip = from->get_ip_address();
  const unsigned short port = from->get_port_number();
  if (ip == 0 || port == 0) return false;
  if (addr.getIntIP() != 0 && (addr.getIntIP() == ip || isPrivateAddress(ip))) return false;
  addr.setIP(ip);
  if (via != nullptr && via->getTLType() == TransportLayer::TYPE_UDP) addr.setUDPPort(port);
  return true;
}

// ---- Answers ----

int NetworkUtil::sendResponseOKCmd(unsigned int requestId, TransportLayer* via, ACE_INET_Addr* to) {
  if (sendResponseCmd(new CmdResponseOK(), requestId, via, to) == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkUtil::sendResponseOKCmd]Send the respons-ok command error for request id %d \n",
               static_cast<int>(requestId)));
    return -1;
  }
  return 1;
}

int NetworkUtil::sendResponseErrorCmd(unsigned int requestId, unsigned short errorType, unsigned int errorCode,
                                      TransportLayer* via, ACE_INET_Addr* to, const wchar_t* textCN,
                                      const wchar_t* textEN) {
  CmdResponseError* answer = new CmdResponseError();
  answer->setErrorType(errorType);
  answer->setErrorCode(errorCode);
  if (textCN != nullptr) answer->setMessage_CN(textCN);
  if (textEN != nullptr) answer->setMessage_EN(textEN);
  // Not through sendResponseCmd: an error answer keeps its type 3.
  answer->setRequestID(requestId);
  const int sent = via != nullptr ? via->sendData_tl(answer, to) : -1;
  answer->release();
  if (sent == -1) {
    ACE_ERROR((LM_ERROR, "[NetworkUtil::sendResponseErrorCmd]Send the respons-error error for request id %d \n",
               static_cast<int>(requestId)));
    return -1;
  }
  return 1;
}

int NetworkUtil::sendResponseErrorCmd(unsigned int requestId, TransportLayer* via, ACE_INET_Addr* to) {
  const ErrorCode last = ErrorCode::getLastErrorCode();
  return sendResponseErrorCmd(requestId, static_cast<unsigned short>(last.getType()),
                              static_cast<unsigned int>(last.getErrorCode()), via, to, nullptr, nullptr);
}

// ---- Reading parsed command values ----

namespace {

// The node at it when it is nameless or named name; else null, logged, {20, 10}.
XMLNode* expectedNode(const char* name, NetworkUtil::NodeIterator it, NetworkUtil::NodeIterator last) {
  if (it == last) {
    ACE_ERROR((LM_ERROR, "[NetworkUtil::parseValue]Unexpected ended \n"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return nullptr;
  }
  XMLNode* node = *it;
  if (node == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return nullptr;
  }
  if (node->isNoName() || (name != nullptr && std::strcmp(node->getName(), name) == 0)) return node;
  ACE_ERROR((LM_ERROR, "[NetworkUtil::parseValue]Not an expected XML node, node is %C \n", node->getName()));
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
  return nullptr;
}

// A text pointer is only handed out from a buffer of the width asked for: a
// narrow buffer read as wide text would be read past its end.
XMLNode* expectedText(const char* name, NetworkUtil::NodeIterator it, NetworkUtil::NodeIterator last, int type) {
  XMLNode* node = expectedNode(name, it, last);
  if (node == nullptr) return nullptr;
  if (node->getType() == type && node->getCharValue() != nullptr) return node;
  ACE_ERROR((LM_ERROR, "[NetworkUtil::parseValue]Not an expected XML node, node is %C \n", node->getName()));
  ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
  return nullptr;
}

}  // namespace

bool NetworkUtil::parseValue(const char* name, NodeIterator it, NodeIterator last, unsigned char& out) {
  XMLNode* node = expectedNode(name, it, last);
  if (node == nullptr) return false;
  out = node->getUINT8();
  return true;
}

bool NetworkUtil::parseValue(const char* name, NodeIterator it, NodeIterator last, unsigned short& out) {
  XMLNode* node = expectedNode(name, it, last);
  if (node == nullptr) return false;
  out = node->getUINT16();
  return true;
}

bool NetworkUtil::parseValue(const char* name, NodeIterator it, NodeIterator last, unsigned int& out) {
  XMLNode* node = expectedNode(name, it, last);
  if (node == nullptr) return false;
  out = node->getUINT32();
  return true;
}

bool NetworkUtil::parseValue(const char* name, NodeIterator it, NodeIterator last, uint64_t& out) {
  XMLNode* node = expectedNode(name, it, last);
  if (node == nullptr) return false;
  out = node->getUINT64();
  return true;
}

bool NetworkUtil::parseValue(const char* name, NodeIterator it, NodeIterator last, char*& out) {
  XMLNode* node = expectedText(name, it, last, XMLNode::TYPE_CHAR);
  if (node == nullptr) return false;
  out = node->getCharValue();
  return true;
}

bool NetworkUtil::parseValue(const char* name, NodeIterator it, NodeIterator last, wchar_t*& out) {
  XMLNode* node = expectedText(name, it, last, XMLNode::TYPE_WCHAR);
  if (node == nullptr) return false;
  out = node->getWCharValue();
  return true;
}

bool NetworkUtil::parseValue(const char* name, NodeIterator it, NodeIterator last, char*& out, unsigned int& len) {
  XMLNode* node = expectedNode(name, it, last);
  if (node == nullptr) return false;
  out = node->getCharValue();
  len = static_cast<unsigned int>(node->getValueLen());
  return true;
}

}  // namespace Network
}  // namespace P2P
