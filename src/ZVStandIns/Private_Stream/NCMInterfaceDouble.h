#ifndef ZV_STANDINS_NCMINTERFACEDOUBLE_H
#define ZV_STANDINS_NCMINTERFACEDOUBLE_H

#include "Private_Switch/MNInterface/NetworkCallMediaInterface.h"

namespace P2P {
namespace P2PStream {

// The media layer's callbacks before it exists: the default bodies, no
// meta data for any file, and nothing queued for any client. Any thread.
class NCMInterfaceDouble : public NetworkCallMediaInterface {
 public:
  int getMetaData(const std::wstring& file, const std::wstring& folder, std::vector<MetaData>& out,
                  P2P::Network::Source& source, bool first, bool flag) override {
    return -1;
  }
  int clearClientQueue(const char* id) override { return 0; }
};

}  // namespace P2PStream
}  // namespace P2P

#endif
