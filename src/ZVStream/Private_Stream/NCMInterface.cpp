/*
 * Answers the switch with fixed results and uses none of the arguments, so out and source stay as
 * they were.
 */
#include "Private_Stream/NCMInterface.h"

namespace P2P {
namespace P2PStream {

int NCMInterface::getMetaData(const std::wstring& file, const std::wstring& folder, std::vector<MetaData>& out,
                              P2P::Network::Source& source, bool first, bool flag) {
  return -1;
}

int NCMInterface::clearClientQueue(const char* id) { return 1; }

}  // namespace P2PStream
}  // namespace P2P
