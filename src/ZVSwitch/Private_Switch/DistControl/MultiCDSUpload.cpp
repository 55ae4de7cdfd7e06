/*
 * Keeps an append-only log of uuid and CDS address pairs under lock_; repeated reports stay as
 * separate entries. downloadOKCalls returns a copy, so callers can walk it while network threads
 * go on adding.
 */
#include "Private_Switch/DistControl/MultiCDSUpload.h"

#include <ace/Guard_T.h>

namespace P2P {
namespace Switch {

MultiCDSUpload* MultiCDSUpload::instance() { return MultiCDSUploadSingleton::getInstance(); }

void MultiCDSUpload::fini() {}

void MultiCDSUpload::saveDownloadOKCDS(const std::string& uuid, const P2P::Network::Proto_Addr& cds) {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  downloadOK_.push_back(std::make_pair(uuid, cds));
}

std::vector<std::pair<std::string, P2P::Network::Proto_Addr> > MultiCDSUpload::downloadOKCalls() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return downloadOK_;
}

}  // namespace Switch
}  // namespace P2P
