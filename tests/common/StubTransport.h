#ifndef ZV_TESTS_STUBTRANSPORT_H
#define ZV_TESTS_STUBTRANSPORT_H

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>

#include <atomic>
#include <functional>

#include "Private_Network/TransportLayer.h"

namespace zvtest {

// An in-process transport for tests: counts its references, sends and
// closes, answers command sends with `result` and data sends with
// `dataResult` (taking the block: it is released), names the transport it
// runs over, and answers the addresses a test gives it (-1 until then).
class StubTransport : public P2P::Network::TransportLayer {
 public:
  explicit StubTransport(unsigned short tlType = TYPE_TCP, P2P::Network::TransportLayer* runsOver = nullptr)
      : type(tlType), carrier(runsOver) {}
  explicit StubTransport(P2P::Network::TransportLayerCallBack* callBack)
      : P2P::Network::TransportLayer(callBack), type(TYPE_TCP), carrier(nullptr) {}
  // Copies the transport itself; the counters start afresh.
  StubTransport(const StubTransport& other)
      : P2P::Network::TransportLayer(other), type(other.type), carrier(other.carrier) {}

  unsigned short getTLType() override { return type; }
  unsigned int getMQCount() override { return 0; }
  int sendData_tl(ACE_Message_Block* data, ACE_INET_Addr*) override {
    ++dataSends;
    const int rc = dataResult.load();
    if (rc != -1 && data != nullptr) data->release();
    return rc;
  }
  int sendData_tl(P2P::Network::Command* cmd, ACE_INET_Addr* to) override {
    ++sends;
    if (onSend) onSend(cmd, to);
    return result.load();
  }
  int close_tl() override {
    ++closes;
    return 0;
  }
  int getLocalAddress_tl(ACE_INET_Addr& out) override {
    if (!haveAddresses) return -1;
    out = localAddr;
    return 1;
  }
  int getq_tl(ACE_Message_Block*&, ACE_Time_Value*) override { return -1; }
  int getRemoteAddress_tl(ACE_INET_Addr& out) override {
    if (!haveAddresses) return -1;
    out = remoteAddr;
    return 1;
  }
  void setAddresses(const ACE_INET_Addr& local, const ACE_INET_Addr& remote) {
    localAddr = local;
    remoteAddr = remote;
    haveAddresses = true;
  }
  unsigned int addref() override { return ++refs; }
  unsigned int release_ref() override { return --refs; }
  P2P::Network::TransportLayer* getCarrier_tl() override { return carrier != nullptr ? carrier : this; }

  unsigned short type;
  P2P::Network::TransportLayer* carrier;
  std::atomic<int> sends{0};
  std::atomic<int> result{-1};
  std::atomic<unsigned int> refs{1};
  std::atomic<int> dataSends{0};
  std::atomic<int> dataResult{-1};
  std::atomic<int> closes{0};
  bool haveAddresses = false;
  ACE_INET_Addr localAddr;
  ACE_INET_Addr remoteAddr;
  std::function<void(P2P::Network::Command*, ACE_INET_Addr*)> onSend;
};

}  // namespace zvtest

#endif
