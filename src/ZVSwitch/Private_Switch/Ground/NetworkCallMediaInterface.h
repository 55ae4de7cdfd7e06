#ifndef ZV_SWITCH_NETWORKCALLMEDIAINTERFACE_H
#define ZV_SWITCH_NETWORKCALLMEDIAINTERFACE_H

#include <ace/Message_Block.h>

#include <string>
#include <vector>

#include "Private_Network/Reference.h"
#include "ZVSwitchExport.h"
#include "Private_Network/Source.h"

class MetaData;

// What the switch asks of the media layer. The media layer creates it with
// one reference and hands it to the connector (_regStreamModule or
// _setNCMI), which adds a reference of its own and releases that at its
// destruction; the creator releases its own. Called from the switch's threads.
class ZVSWITCH_EXPORT NetworkCallMediaInterface : public P2P::Network::Reference {
 public:
  // Defined in the library, so that its vtable and typeinfo are emitted and
  // exported there in every build: the media layer derives from it.
  ~NetworkCallMediaInterface() override;

  // Fills the named meta-data blocks of a media file; negative when there is none.
  virtual int getMetaData(const std::wstring& file, const std::wstring& folder, std::vector<MetaData>& out,
                          P2P::Network::Source& source, bool first, bool flag) = 0;
  virtual int saveMetaData(void* file, const std::wstring& folder, P2P::Network::Source& source,
                           std::vector<MetaData>& blocks, bool flag) {
    return 0;
  }
  virtual int clearClientQueue(const char* id) = 0;
  virtual int getASFIndexMap(const std::wstring& file, const std::wstring& folder, const std::wstring& name,
                             const char* id, const std::wstring& out) {
    return 0;
  }
  virtual int getSrcBitRateByRawmeta(int length, ACE_Message_Block* rawMeta) { return -1; }
};

#endif
