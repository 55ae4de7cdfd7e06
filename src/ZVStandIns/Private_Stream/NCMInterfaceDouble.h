#ifndef ZV_STANDINS_NCMINTERFACEDOUBLE_H
#define ZV_STANDINS_NCMINTERFACEDOUBLE_H

#include <cstdint>
#include <string>

#include "Private_Switch/MNInterface/NetworkCallMediaInterface.h"

namespace P2P {
namespace P2PStream {

// The media layer's callbacks before it exists. Meta data only for files a
// test declared: "RAWMETA" is the first rawMetaLen bytes, "INDX1" the last
// indexLen bytes of the file (neither when its length is 0); -1 for any
// other file. saveMetaData writes the head at the start of the side file and
// the index after it (index-length flag: a u32 little-endian length first)
// or at the source's file length minus its index length. Nothing queued for
// any client. Any thread.
class NCMInterfaceDouble : public NetworkCallMediaInterface {
 public:
  int getMetaData(const std::wstring& file, const std::wstring& folder, std::vector<MetaData>& out,
                  P2P::Network::Source& source, bool first, bool flag) override;
  int saveMetaData(void* file, const std::wstring& folder, P2P::Network::Source& source,
                   std::vector<MetaData>& blocks, bool flag) override;
  int clearClientQueue(const char* id) override { return 0; }

  // Declares (or re-declares) the meta lengths of the media file at path;
  // process-wide, any thread.
  static void declareMetaFile(const std::wstring& path, uint32_t rawMetaLen, uint32_t indexLen);
  static void forgetMetaFiles();
};

}  // namespace P2PStream
}  // namespace P2P

#endif
