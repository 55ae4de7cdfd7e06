#ifndef ZV_NETWORK_CMDRESPONSEERROR_H
#define ZV_NETWORK_CMDRESPONSEERROR_H

// Family 1, id 1: the error answer of every family. The body is the error
// type (CmdET) and code (CmdEC), read by position, then the optional Chinese
// (CmdMC) and English (CmdME) texts, read by name in any order. It always
// announces 4 body nodes, whether or not the texts are written.
// Threads and references as for Command.

#include <cstdint>
#include <string>

#include "Private_Network/Cmd/Command.h"

namespace P2P {
namespace Network {

class CmdResponseError : public Command {
 public:
  // Type 3, error {0, 0}, no texts.
  CmdResponseError();
  // Copies type, code and both texts.
  CmdResponseError(const CmdResponseError& other);
  ~CmdResponseError() override;

  // "Error Response".
  std::string comments() override;
  uint16_t getChild() override { return 4; }
  void encoded_subclass(XMLProtocolOutput& out) override;
  // Fewer than two body nodes: logged, {20, 10}, false.
  bool decoded_subclass(NodeIterator& first, NodeIterator& last) override;

  uint16_t getErrorType() const { return m_errorType; }
  void setErrorType(uint16_t type) { m_errorType = type; }
  uint32_t getErrorCode() const { return m_errorCode; }
  void setErrorCode(uint32_t code) { m_errorCode = code; }
  // A non-empty text replaces the stored one with a copy; an empty one clears it.
  void setMessage_CN(const std::wstring& text);
  void setMessage_EN(const std::wstring& text);
  // Null when unset; valid until the text is set again or the command goes.
  const wchar_t* getMessage_CN() const { return m_hasCN ? m_cn.c_str() : nullptr; }
  const wchar_t* getMessage_EN() const { return m_hasEN ? m_en.c_str() : nullptr; }

 private:
  uint16_t m_errorType;
  uint32_t m_errorCode;
  bool m_hasCN;
  std::wstring m_cn;
  bool m_hasEN;
  std::wstring m_en;
};

}  // namespace Network
}  // namespace P2P

#endif
