#ifndef ZV_NETWORK_CMDTEST_H
#define ZV_NETWORK_CMDTEST_H

// Family 1, id 4: the test and keep-alive command. Its one body node, the
// named CmdTS, carries the purpose: 1 echo (answered with a copy of type 2),
// 2 answer with an error response {20, 35}, 3 no answer. Other types than a
// request (the TCP link's keep-alive is type 4) are accepted and not answered.
// Threads and references as for Command.

#include <cstdint>

#include "Private_Network/Cmd/Command.h"

namespace P2P {
namespace Network {

class CmdTest : public Command {
 public:
  static constexpr uint16_t PURPOSE_ECHO = 1;
  static constexpr uint16_t PURPOSE_ERROR = 2;
  static constexpr uint16_t PURPOSE_SILENT = 3;

  // Type 1, purpose 2.
  CmdTest();
  CmdTest(const CmdTest& other);
  ~CmdTest() override;

  // "CmdTest".
  std::string comments() override;
  uint16_t getChild() override { return 1; }
  void encoded_subclass(XMLProtocolOutput& out) override;
  // The first body node must be named "CmdTS" (else logged, {20, 10}, false).
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override;

  // On the receiving node: answers a request by its purpose, written directly
  // to transport. 1 when nothing is to be sent, the transport's result when
  // an answer went out, -1 for an unknown purpose.
  int do_request(TransportLayer* transport, ACE_INET_Addr* addr) override;
  // Keeps answer; the test passed (state 2, 1) for a CmdTest of the same
  // purpose or any family-1 error response, else state 3 and -1.
  int do_response(Command* answer, TransportLayer* transport, ACE_INET_Addr* addr) override;
  // The error number becomes the response state. 1.
  int do_error(unsigned int error, TransportLayer* transport, ACE_INET_Addr* addr) override;

  uint16_t getPurpose() const { return m_purpose; }
  void setPurpose(uint16_t purpose) { m_purpose = purpose; }

 private:
  uint16_t m_purpose;
};

}  // namespace Network
}  // namespace P2P

#endif
