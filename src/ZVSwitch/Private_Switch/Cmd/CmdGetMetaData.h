#ifndef ZV_SWITCH_CMDGETMETADATA_H
#define ZV_SWITCH_CMDGETMETADATA_H

// Asks the peer at the other end of a data link for named metadata items
// (id 108). The request carries 16-bit flags, the item names and the
// requester's meta item number; the answer item names.
//
// Item name lists: items separated by ';' (after the first item blanks also
// separate); "NONE" names no item; "base#first_last" stands for base#n for
// every n from first to last; any other item stands for itself.
//
// Threads and references as for every command: built and filled by one
// thread, then owned by the command manager until its answer or time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/Cmd/CmdCodedBase.h"

namespace P2P {
namespace Switch {

class CmdGetMetaData : public P2P::Network::CmdCodedBase {
 public:
  // The most names one list expands to: item counts are 16-bit, so a longer
  // list is a malformed one, and cutting it keeps a peer from making us
  // allocate without bound.
  static constexpr size_t MAX_EXPANDED_NAMES = 65536;

  // Prefix 3, id 108, a request, the version of its rows.
  CmdGetMetaData();
  ~CmdGetMetaData() override;

  // Field 60044.
  void setFlags16(uint16_t flags);
  uint16_t getFlags16();
  // Field 10005, stored and read as the text unchanged.
  void setMetaName(const char* names);
  std::string getMetaName();
  // Field 10005 expanded into item names, appended to out in order (at most
  // MAX_EXPANDED_NAMES, the cut logged). -1 when the field is missing.
  int getMetaNameList(std::vector<std::string>& out);
  // Field 60043.
  void setMetaNum(uint16_t num);
  uint16_t getMetaNum();

  // A text of the requesting play part (kept, not sent).
  void setRequesterText(const char* text);
  std::string getRequesterText() const { return m_requesterText; }

  // The expansion of a name list text, as getMetaNameList applies it.
  static void expandMetaNames(const std::string& text, std::vector<std::string>& out);

 private:
  std::string m_requesterText;
};

}  // namespace Switch
}  // namespace P2P

#endif
