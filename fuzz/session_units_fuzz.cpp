// Arbitrary bytes as a peer's data in the session-key unit format, decrypted
// with an RC4 and a Triple DES key at a unit size and CRC flag taken from the
// first two bytes. The call never reads past the input, appends no more
// plaintext than it was given, and answers 0 or a negative value.
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Private_Security/SecurityManager.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_System/ZVSystem.h"

using P2P::Switch::SessionKeyEDcry;
using P2P::Switch::SessionKeyPtr;

namespace {
// Never destroyed: the cipher library is gone before static destructors run.
SessionKeyPtr& g_rc4 = *new SessionKeyPtr;
SessionKeyPtr& g_des3 = *new SessionKeyPtr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  P2P::System::ZVSystem::init();
  char dir[] = "/tmp/zv_session_units_fuzz_XXXXXX";
  if (::mkdtemp(dir) == nullptr) abort();
  ::setenv("ZV_KEY_DIR", dir, 1);
  if (P2P::SecurityAPI::SecurityManager::instance()->init() != 1) abort();
  g_rc4 = SessionKeyEDcry::instance()->createSessionKey(true);
  g_des3 = SessionKeyEDcry::instance()->createSessionKey(false);
  if (g_rc4 == nullptr || g_des3 == nullptr) abort();
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int unit = data[0] % 64;  // small units: many per input
  const bool crc = (data[1] & 1) != 0;
  // Exactly the rest of the bytes, so a read past them is caught.
  std::vector<char> in(data + 2, data + size);
  for (const SessionKeyPtr& key : {g_rc4, g_des3}) {
    ACE_Message_Block out(1);
    const int rc = SessionKeyEDcry::instance()->getDecryDataIntoBuffer(in.data(), static_cast<int>(in.size()), &out,
                                                                       key.get(), unit, crc);
    if (rc > 0) abort();
    if (out.length() > in.size()) abort();
  }
  return 0;
}
