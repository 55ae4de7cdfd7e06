#include "Private_SecurityController/SCServer.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Security/PKIKey.h"
#include "Private_Security/SecurityManager.h"
#include "Private_SecurityController/PKIKeyFile.h"
#include "platform/Utf.h"

namespace P2P {
namespace SecurityController {

namespace {
const int kKeyBits = 1024;

// Replaces path with data through a temporary file, so a reader never sees half a key.
bool writeKeyFile(const std::string& path, const std::vector<char>& data) {
  std::string temporary = path + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}
}  // namespace

SCServer::SCServer() : key_(nullptr) {}

SCServer::~SCServer() { fini(); }

SCServer* SCServer::instance() { return SCServerSingleton::getInstance(); }

int SCServer::ini(const wchar_t* text) {
  if (testing::scServerIniResult() != 0) return testing::scServerIniResult();
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (key_ == nullptr) {
    // The key container's exchange pair: made at the first start, kept after.
    key_ = P2P::SecurityAPI::SecurityManager::instance()->createPKIKey(kKeyBits);
    if (key_ == nullptr) {
      ACE_ERROR((LM_ERROR, "[SCServer::ini]Failed to get the RS key pair\n"));
      return -1;
    }
  }
  int length = 0;
  std::vector<char> blob;
  if (key_->getRSAPublicKey(nullptr, &length) == 1 && length > 0) {
    blob.resize(static_cast<size_t>(length));
    if (key_->getRSAPublicKey(blob.data(), &length) != 1) blob.clear();
  }
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  std::string path = zv::platform::toUtf8(pkiKeyFilePath(node->getLocalAddr()));
  if (blob.empty() || !writeKeyFile(path, blob)) {
    ACE_ERROR((LM_ERROR, "[SCServer::ini]Failed to export the RS public key to %C\n", path.c_str()));
    return -1;
  }
  return 1;
}

int SCServer::fini() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (key_ != nullptr) P2P::SecurityAPI::SecurityManager::instance()->destroyPKIKey(key_);
  key_ = nullptr;
  return 1;
}

P2P::SecurityAPI::PKIKey* SCServer::getPKIKey() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return key_;
}

}  // namespace SecurityController
}  // namespace P2P
