#ifndef ZV_STREAM_NCMINTERFACE_H
#define ZV_STREAM_NCMINTERFACE_H

#include "Private_Switch/Ground/NetworkCallMediaInterface.h"

namespace P2P {
namespace P2PStream {

// What the switch asks of the media layer. Made by the media service with one
// reference (its own) and handed to the switch, which adds one. The media
// readers are not built yet: the interface's own bodies answer, no media
// file gives meta data, no client queue holds anything. Any thread.
class NCMInterface : public NetworkCallMediaInterface {
 public:
  // -1: no meta data can be read yet.
  int getMetaData(const std::wstring& file, const std::wstring& folder, std::vector<MetaData>& out,
                  P2P::Network::Source& source, bool first, bool flag) override;
  // 1: no client queue holds data yet.
  int clearClientQueue(const char* id) override;
};

}  // namespace P2PStream
}  // namespace P2P

#endif
