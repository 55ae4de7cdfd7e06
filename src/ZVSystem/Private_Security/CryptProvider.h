#ifndef ZV_SECURITY_CRYPTPROVIDER_H
#define ZV_SECURITY_CRYPTPROVIDER_H

#include "platform/Crypto.h"

namespace P2P {
namespace SecurityAPI {
namespace CSP {

typedef zv::platform::crypto::Provider* ProviderHandle;

// Name of the key container that keeps the node's exchange key pair.
extern const char* const CONTAINER_NAME;

// Opens the process provider on the container CONTAINER_NAME (created when
// missing), else a context without container whose key pair lasts one run.
// 1 when a provider is open (or was already), -1 when none could be opened.
// Called by the thread that starts and stops the application.
int initCSP();
// Releases the process provider; objects holding a reference keep working. 1.
int finiCSP();
// The process provider with an added reference for the caller, or null when closed.
ProviderHandle acquireProcessProvider();

// Holds one reference to a provider; base of every class that works on one.
class CryptProvider {
 public:
  CryptProvider();
  virtual ~CryptProvider();

  // The handle held (null when none); the reference stays with this object.
  ProviderHandle getCryptProvider();
  // Releases the handle held so far, then holds provider with an added reference (null: nothing).
  void setProvider(ProviderHandle provider);
  // Reverses length bytes in place (big- to little-endian and back).
  static void swap(char* buffer, int length);

 protected:
  // When no handle is held, holds the process provider (none when it is closed). 1.
  int initProvider();

  ProviderHandle m_provider;

 private:
  CryptProvider(const CryptProvider&) = delete;
  CryptProvider& operator=(const CryptProvider&) = delete;
};

}  // namespace CSP
}  // namespace SecurityAPI
}  // namespace P2P

#endif
