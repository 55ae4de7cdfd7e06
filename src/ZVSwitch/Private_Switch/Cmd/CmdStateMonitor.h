#ifndef ZV_SWITCH_CMDSTATEMONITOR_H
#define ZV_SWITCH_CMDSTATEMONITOR_H

// A remote monitor's question how a node is doing (id 138). The request has no
// fields; the answer carries a state code and a short name (the reason).
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>

#include "Private_Network/Cmd/CmdCodedBase.h"

namespace P2P {
namespace Switch {

class CmdStateMonitor : public P2P::Network::CmdCodedBase {
 public:
  // The state codes.
  static constexpr uint16_t STATE_NORMAL = 0;
  static constexpr uint16_t STATE_UNREACHABLE = 1000;
  static constexpr uint16_t STATE_CDS_CANNOT_UPLOAD = 1010;
  static constexpr uint16_t STATE_PORTAL_CANNOT_UPLOAD = 1020;
  static constexpr uint16_t STATE_CPU_TOO_HIGH = 1030;
  static constexpr uint16_t STATE_MEMORY_TOO_HIGH = 1040;
  static constexpr uint16_t STATE_PORTAL_BAD_DOWNLOAD = 1050;

  // Prefix 3, id 138, a request, the version of its rows.
  CmdStateMonitor();
  ~CmdStateMonitor() override;

  // Field 10007.
  void setStateCode(uint16_t v);
  uint16_t getStateCode();
  // Field 10006.
  void setName(const char* v);
  std::string getName();

  // The description of a state code (UTF-8); "无" for a code outside the table.
  static const char* getStateDescription(uint16_t code);
};

}  // namespace Switch
}  // namespace P2P

#endif
