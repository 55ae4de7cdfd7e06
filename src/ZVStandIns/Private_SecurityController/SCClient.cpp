#include "Private_SecurityController/SCClient.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <cerrno>

#include "Private_Security/PKIKey.h"
#include "Private_Security/SecurityManager.h"
#include "Private_SecurityController/PKIKeyFile.h"
#include "platform/Clock.h"
#include "platform/Utf.h"
#include <fcntl.h>
#include <unistd.h>

namespace P2P {
namespace SecurityController {

namespace {
const uint64_t kPKIRetryMs = 1000;
// Far above any RSA public key's DER; a bigger file is not a key.
const size_t kMaxKeyFile = 65536;

bool readKeyFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  out.clear();
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > kMaxKeyFile) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok && !out.empty();
}
}  // namespace

SCClient::SCClient() : inService_(false) {}

SCClient::~SCClient() { fini(); }

SCClient* SCClient::instance() { return SCClientSingleton::getInstance(); }

int SCClient::ini() {
  if (testing::scClientIniResult() != 0) return testing::scClientIniResult();
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  inService_ = true;
  return 1;
}

int SCClient::fini() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  inService_ = false;
  for (auto& entry : records_)
    if (entry.second.key != nullptr) P2P::SecurityAPI::SecurityManager::instance()->destroyPKIKey(entry.second.key);
  records_.clear();
  return 1;
}

int SCClient::addToken(ACE_Message_Block* token, std::vector<P2P::Network::Proto_Addr>& rs,
                       const P2P::Network::Proto_Addr& firstRS) {
  if (token == nullptr) return -1;
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  records_[firstRS.getAddrStr()].token.assign(token->rd_ptr(), token->length());
  return 1;
}

std::string SCClient::getToken(const P2P::Network::Proto_Addr& firstRS) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  auto found = records_.find(firstRS.getAddrStr());
  return found != records_.end() ? found->second.token : std::string();
}

bool SCClient::verifyToken(ACE_Message_Block* token, std::vector<P2P::Network::Proto_Addr>& rs,
                           const P2P::Network::Proto_Addr& server, const P2P::Network::Proto_Addr& requester,
                           bool addressDiffers) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  auto found = records_.find(server.getAddrStr());
  if (found == records_.end() || found->second.key == nullptr) return true;
  // With a key held a token must decode and verify; the token format comes
  // with the security commands, so until then none does.
  return false;
}

int SCClient::requestPKI(std::vector<P2P::Network::Proto_Addr>& addresses, const P2P::Network::Proto_Addr& server) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  Record& record = records_[server.getAddrStr()];
  if (record.key == nullptr) fetchKey(server, record);
  return 1;
}

int SCClient::getPKI(const P2P::Network::Proto_Addr& server, P2P::SecurityAPI::PKIKey*& key, int wait) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  auto found = records_.find(server.getAddrStr());
  if (found == records_.end() && wait != 0) {
    guard.release();
    zv::platform::sleepMs(kPKIRetryMs);
    guard.acquire();
    found = records_.find(server.getAddrStr());
  }
  if (found == records_.end()) return -1;
  if (found->second.key != nullptr) {
    key = found->second.key;
    return 0;
  }
  ACE_ERROR((LM_ERROR, "get pki failed ,reson:%d", found->second.state));
  return -found->second.state;
}

void SCClient::fetchKey(const P2P::Network::Proto_Addr& server, Record& record) {
  record.state = PKI_ASKED;
  record.stateTime = zv::platform::wallClock();
  std::string blob;
  if (!readKeyFile(zv::platform::toUtf8(pkiKeyFilePath(server)), blob)) return;
  P2P::SecurityAPI::PKIKey* key =
      P2P::SecurityAPI::SecurityManager::instance()->createPKIKey(blob.data(), static_cast<int>(blob.size()));
  if (key == nullptr) return;
  record.key = key;
  record.state = PKI_HELD;
}

}  // namespace SecurityController
}  // namespace P2P
