// Arbitrary processinfo lines, as another local process (or a damaged file)
// may leave them. What parses must have a pid, a dotted address and ports in
// range, and print back into a line that parses the same.
#include <ace/Log_Msg.h>
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Private_Switch/DistControl/DistSeedLock.h"

using P2P::Switch::DistSeedLock;
using P2P::Switch::ProcessInformation;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  ProcessInformation info;
  if (!DistSeedLock::parseProcessLine(line, info)) return 0;
  check(info.pid > 0 && info.pid <= 0x7FFFFFFFu && info.port <= 65535);
  struct in_addr addr;
  addr.s_addr = htonl(info.ip);
  char ip[INET_ADDRSTRLEN] = "";
  check(::inet_ntop(AF_INET, &addr, ip, sizeof ip) != nullptr);
  const std::string again = std::to_string(info.pid) + " " + ip + " 1 " + std::to_string(info.port);
  ProcessInformation back;
  check(DistSeedLock::parseProcessLine(again, back));
  check(back.pid == info.pid && back.ip == info.ip && back.port == info.port);
  return 0;
}
