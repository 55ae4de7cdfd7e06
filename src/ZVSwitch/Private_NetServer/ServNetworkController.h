#ifndef ZV_NETSERVER_SERVNETWORKCONTROLLER_H
#define ZV_NETSERVER_SERVNETWORKCONTROLLER_H

// Starts, holds and stops the server roles this node plays by its node-type
// bits (RS 0x01, RDC 0x10, seed index server 0x40 or 0x80; DC and stand-by DC
// on every node), the pool that runs every role task, the family-4 command
// factory and the console key 'T'. It is not the node's network controller:
// the roles network through P2P::Network::NetworkController::instance.
//
// Ownership: the five roles belong to the controller; init creates them and
// only the controller's destruction deletes them, so a pointer read once
// stays valid after fini. A null role pointer means the node lacks the role.
//
// Threads: init and fini run on the core's start-up and shut-down thread and
// take no lock. The role pointers are written only by init, before other
// threads reach the roles, and read from any thread afterwards.

#include <ace/Recursive_Thread_Mutex.h>

#include <cstdint>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_System/P2P_Singleton.h"
#include "Private_System/ThreadPool.h"
#include "Private_Util/ZVApp.h"

namespace P2P {
namespace NetServer {

class DistSeedIndexServer;
class LightDC;
class LightDCO;
class LightRDC;
class LightRS;

class ServNetworkController : public P2P::Util::ConsoleCmd {
 public:
  typedef std::vector<P2P::Network::Proto_Addr> AddrList;

  // The process's controller, made on first use; null only when it cannot be made.
  static ServNetworkController* instance();

  // Public for the singleton's wrapper; everyone else goes through instance().
  ServNetworkController();
  // Deletes the roles: stand-by DC, DC, seed index server, RDC, RS.
  ~ServNetworkController() override;

  // Registers key 'T', the family-4 factory (when the registry lacks one) and
  // the pool, then creates and starts the roles the node-type bits select, RS
  // first and the stand-by DC last. The stand-by DC's start result, or -1 at
  // the first failing step (logged); roles started before it stay running.
  virtual int init();
  // Clears inited, removes key 'T', stops every role present (stand-by DC
  // first, RS last) and then the pool. 0.
  virtual int fini();

  // After a complete init and before fini: the DC's registerDC; otherwise
  // "ServNetworkController not inited when createDC()" and -1.
  int createDC(uint8_t kind, const char* uuid, AddrList& rs, AddrList& rdc, const P2P::Network::Proto_Addr& sourceRS,
               uint32_t byteRate);

  // The role pool's own operations (ThreadPool): 0 added, 1 already in, -1
  // when the pool is not running; stopTask waits until no worker runs task.
  // Never from inside a task's run().
  int startTask(P2P::System::ThreadTask* task);
  int stopTask(P2P::System::ThreadTask* task);
  bool checkTaskExist(P2P::System::ThreadTask* task);

  // Role access for the family-4 handlers, the roles and the server
  // interfaces; null when the node lacks the role.
  LightDCO* getDCO() const { return dco; }
  LightDC* getDC() const { return dc; }
  DistSeedIndexServer* getSeedServer() const { return seedServer; }
  LightRDC* getRDC() const { return rdc; }
  LightRS* getRS() const { return rs; }
  bool isInited() const { return inited; }

  // Console key 'T': console mode on around the remote test console, then
  // off. The key is ignored. The console thread.
  void run_cmd(char key) override;

 private:
  LightDCO* dco;
  LightDC* dc;
  DistSeedIndexServer* seedServer;
  LightRDC* rdc;
  LightRS* rs;
  bool inited;
  P2P::System::ThreadPool pool;

  ServNetworkController(const ServNetworkController&) = delete;
  ServNetworkController& operator=(const ServNetworkController&) = delete;
};

typedef P2P::System::P2P_Singleton<ServNetworkController, ACE_Recursive_Thread_Mutex> ServNetworkControllerSingleton;

}  // namespace NetServer
}  // namespace P2P

#endif
