#ifndef ZV_NETWORK_CMDSMARTPT_H
#define ZV_NETWORK_CMDSMARTPT_H

// Holds one reference to a command, which it takes over from the caller and
// releases when destroyed. Assignment copies the pointer only: the reference
// still belongs to one of the two holders, and the caller keeps the count
// right (addref before assigning when both will release). Not copy
// constructible, so that no second holder appears unnoticed.
//
// NOT thread safe: one holder is used by one thread at a time.

#include "Private_Network/Cmd/Command.h"

namespace P2P {
namespace Network {

class CmdSmartPt {
 public:
  CmdSmartPt() : m_cmd(nullptr) {}
  // Takes over one reference the caller holds on cmd (the count is not raised).
  explicit CmdSmartPt(Command* cmd) : m_cmd(cmd) {}
  CmdSmartPt(const CmdSmartPt&) = delete;
  // Copies the pointer without changing any count; the old pointer is not released.
  CmdSmartPt& operator=(const CmdSmartPt& other);
  // Releases the held reference.
  ~CmdSmartPt();

  Command* cmd() const { return m_cmd; }

 private:
  Command* m_cmd;
};

}  // namespace Network
}  // namespace P2P

#endif
