/*
 * Keeps one process-wide provider and lets objects share it by reference count. initCSP opens it
 * and finiCSP gives up the process's own reference; in between, initProvider in a derived object
 * picks it up through acquireProcessProvider. The mutex guards the global handle, not the work
 * done on the provider. Because holders add their own reference, the provider can outlive finiCSP.
 */
#include "Private_Security/CryptProvider.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <mutex>

namespace crypto = zv::platform::crypto;

namespace P2P {
namespace SecurityAPI {
namespace CSP {

const char* const CONTAINER_NAME = "lzdbysngtvblxdcdq";

namespace {
// Objects on any thread take their reference while the starting thread may close it.
std::mutex g_processLock;
ProviderHandle g_processProvider = nullptr;
}  // namespace

// Tries to open the container, then to create it, then a context without container. Only
// kErrBadKeyset leads to creation; other failures go straight to the last step. A call while a
// provider is open returns 1 and changes nothing.
int initCSP() {
  std::lock_guard<std::mutex> lock(g_processLock);
  if (g_processProvider != nullptr) return 1;
  uint32_t status = crypto::kOk;
  g_processProvider = crypto::acquireContext(CONTAINER_NAME, 0, &status);
  if (g_processProvider != nullptr) return 1;
  if (status == crypto::kErrBadKeyset) {
    g_processProvider = crypto::acquireContext(CONTAINER_NAME, crypto::kNewKeyset, &status);
    // Another process may have created it between the two calls.
    if (g_processProvider == nullptr && status == crypto::kErrExists)
      g_processProvider = crypto::acquireContext(CONTAINER_NAME, 0, &status);
    if (g_processProvider != nullptr) return 1;
    ACE_ERROR((LM_ERROR, "[initCSP]creating the CryptAcqurimentContext error: %d \n", static_cast<int>(status)));
    if (status == crypto::kOk && g_processProvider != nullptr) {
      ACE_ERROR((LM_ERROR,
                 "[initCSP]creating the CryptAcqurimentContext error code is zero and globalProvider is not NULL\n"));
      return 1;
    }
  } else {
    if (status == crypto::kErrRefused)
      ACE_ERROR((LM_ERROR, "[initCSP]The key container is refused: %C\n", crypto::refusalReason().c_str()));
    ACE_ERROR((LM_ERROR, "[initCSP]Querying the CryptAcqurimentContext error: %d \n", static_cast<int>(status)));
  }
  g_processProvider = crypto::acquireContext(nullptr, crypto::kVerifyContext, &status);
  if (g_processProvider != nullptr) {
    // The result is 1 here as well, so callers cannot tell this fallback from an opened container;
    // the log line is the sign of it.
    ACE_ERROR((LM_ERROR, "[initCSP]creating the CryptAcqurimentContext success! using CRYPT_VERIFYCONTEXT\n"));
    return 1;
  }
  ACE_ERROR((LM_ERROR, "[initCSP]creating the CryptAcqurimentContext error! using CRYPT_VERIFYCONTEXT: error code %d \n",
             static_cast<int>(status)));
  return -1;
}

int finiCSP() {
  std::lock_guard<std::mutex> lock(g_processLock);
  crypto::providerRelease(g_processProvider);
  g_processProvider = nullptr;
  return 1;
}

ProviderHandle acquireProcessProvider() {
  // Reading the handle and adding the reference under one lock keeps finiCSP from releasing it in
  // between.
  std::lock_guard<std::mutex> lock(g_processLock);
  return crypto::providerAddRef(g_processProvider);
}

CryptProvider::CryptProvider() : m_provider(nullptr) {}

CryptProvider::~CryptProvider() { crypto::providerRelease(m_provider); }

ProviderHandle CryptProvider::getCryptProvider() { return m_provider; }

void CryptProvider::setProvider(ProviderHandle provider) {
  // The new reference comes first: if provider is the handle already held, releasing first could
  // drop its last reference.
  ProviderHandle held = crypto::providerAddRef(provider);
  crypto::providerRelease(m_provider);
  m_provider = held;
}

void CryptProvider::swap(char* buffer, int length) {
  if (buffer == nullptr || length <= 1) return;
  std::reverse(buffer, buffer + length);
}

int CryptProvider::initProvider() {
  // A handle set earlier with setProvider is kept. The result is 1 even when no provider was open,
  // so callers must test m_provider.
  if (m_provider == nullptr) m_provider = acquireProcessProvider();
  return 1;
}

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P
