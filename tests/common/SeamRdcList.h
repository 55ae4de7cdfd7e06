#ifndef ZV_TESTS_SEAMRDCLIST_H
#define ZV_TESTS_SEAMRDCLIST_H

// An RDC list that the server-contact commands find as the list of one
// source's source point (through SourceRdcSeam) while it lives. One at a
// time per process. Header only.

#include <atomic>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Switch/SourceController/SourceRdcSeam.h"

namespace zvtest {

class SeamRdcList {
 public:
  // The list of uuid, holding servers.
  SeamRdcList(const std::string& uuid, std::vector<P2P::Network::Proto_Addr> servers) : uuid_(uuid) {
    list.setRDC(servers, false);
    current().store(this);
    P2P::Switch::SourceRdcSeam::setHook(&lookUp);
  }
  ~SeamRdcList() {
    P2P::Switch::SourceRdcSeam::setHook(nullptr);
    current().store(nullptr);
  }
  SeamRdcList(const SeamRdcList&) = delete;
  SeamRdcList& operator=(const SeamRdcList&) = delete;

  // The servers that count as answering.
  std::vector<P2P::Network::Proto_Addr> answering() {
    std::vector<P2P::Network::Proto_Addr> out;
    list.getAllRDC(false, out);
    return out;
  }

  P2P::Network::RsRdcManager list;

 private:
  static std::atomic<SeamRdcList*>& current() {
    static std::atomic<SeamRdcList*> one{nullptr};
    return one;
  }
  static P2P::Network::RsRdcManager* lookUp(const std::string& uuid) {
    SeamRdcList* l = current().load();
    return l != nullptr && l->uuid_ == uuid ? &l->list : nullptr;
  }

  const std::string uuid_;
};

}  // namespace zvtest

#endif
