#ifndef ZV_NETSERVER_LIGHTDCO_H
#define ZV_NETSERVER_LIGHTDCO_H

// The stand-by coordinator (DCO) as far as it is built: it starts and stops
// and stands by for no source. Owned by ServNetworkController, which creates
// it on every node. Start and stop run on the core's start-up and shut-down
// thread; isDCO on any command thread.

namespace P2P {
namespace NetServer {

class LightDCO {
 public:
  LightDCO();
  ~LightDCO();

  // 0 when the role started, -1 when not.
  int init();
  void stop();

  // uuid may be null. False: no source is stood by here.
  bool isDCO(const char* uuid, bool flag);

 private:
  LightDCO(const LightDCO&) = delete;
  LightDCO& operator=(const LightDCO&) = delete;
};

}  // namespace NetServer
}  // namespace P2P

#endif
