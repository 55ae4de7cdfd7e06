#ifndef ZV_TESTS_UNSETANSWERFIELD_H
#define ZV_TESTS_UNSETANSWERFIELD_H

// A switch handler whose answer has an unset field, for the handler tests:
// while an UnsetAnswerField lives, every answer sent through
// SwitchCmdField::sendAnswer loses the last field of its row first, as a
// handler that forgot to set it would send it; the requester should then get
// the error answer (20, 10) at once, and the log a line naming the command
// (unsetAnswerLog). The family-3 schema must be registered.

#include <string>
#include <vector>

#include "Private_Switch/Cmd/SwitchCmdField.h"
#include "common/SwitchLargest.h"

namespace zvtest {

class UnsetAnswerField {
 public:
  UnsetAnswerField() { P2P::Switch::SwitchCmdField::testing::setAnswerHook(&unset); }
  ~UnsetAnswerField() { P2P::Switch::SwitchCmdField::testing::setAnswerHook(nullptr); }
  UnsetAnswerField(const UnsetAnswerField&) = delete;
  UnsetAnswerField& operator=(const UnsetAnswerField&) = delete;

 private:
  static void unset(P2P::Network::Command* answer) {
    const std::vector<uint16_t> fields = sw::rowFields(answer);
    if (!fields.empty()) sw::TablePeek::of(answer).setField(fields.back(), nullptr);
  }
};

// The log line of such an answer of command id (family 3).
inline std::string unsetAnswerLog(int id) {
  return "[SwitchCmdField::sendAnswer]The answer of command pre:3 id:" + std::to_string(id) + " to request ";
}

}  // namespace zvtest

#endif
