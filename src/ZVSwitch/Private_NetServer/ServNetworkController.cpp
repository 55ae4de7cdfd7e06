#include "Private_NetServer/ServNetworkController.h"

#include <ace/Log_Msg.h>

#include <new>

#include "Private_NetServer/DistSeedIndexServer.h"
#include "Private_NetServer/LightDC.h"
#include "Private_NetServer/LightDCO.h"
#include "Private_NetServer/LightRDC.h"
#include "Private_NetServer/LightRS.h"
#include "Private_NetServer/cmd/CommandServerFactory.h"
#include "Private_Network/NodeInformation.h"

namespace P2P {
namespace NetServer {

using P2P::Network::NodeInformation;

namespace {

const char kConsoleKey = 'T';

// The local node's type bits as they are now; the security client may have
// added 0x80 before the roles start.
// Through instance(), which the system library defines: the singleton's
// inline getter compiled into this library would reach a copy of its own,
// which the network controller never sets.
unsigned char nodeType() {
  NodeInformation* local = NodeInformation::instance();
  return local != nullptr ? local->getType() : 0;
}

}  // namespace

ServNetworkController* ServNetworkController::instance() { return ServNetworkControllerSingleton::getInstance(); }

ServNetworkController::ServNetworkController()
    : dco(nullptr), dc(nullptr), seedServer(nullptr), rdc(nullptr), rs(nullptr), inited(false) {}

ServNetworkController::~ServNetworkController() {
  delete dco;
  delete dc;
  delete seedServer;
  delete rdc;
  delete rs;
}

int ServNetworkController::init() {
  P2P::Util::ZVApp::registerConsoleCmd(kConsoleKey, "Run Test Commands", this);

  // The registry deletes its factories when the network controller stops, so
  // a core started again in this process registers the family again; while
  // it holds one, a second would file the rows twice.
  if (!CommandServerFactory::registered()) {
    CommandServerFactory* factory = new (std::nothrow) CommandServerFactory();
    if (factory != nullptr) factory->registerToFactory();
  }

  // A core started again in this process starts the role objects it made
  // before: they are only deleted with the controller, since threads may
  // still hold their pointers.
  const unsigned char type = nodeType();
  const bool rsNode = (type & NodeInformation::TYPE_RS) != 0;
  const bool rdcNode = (type & NodeInformation::TYPE_RDC) != 0;
  if (pool.init(rsNode || rdcNode ? 2 : 1) < 0) {
    ACE_ERROR((LM_ERROR, "(%N:%l)Failed to init LightTheadPool\n"));
    return -1;
  }
  if (rsNode) {
    if (rs == nullptr) rs = new (std::nothrow) LightRS();
    if (rs == nullptr || !rs->init()) {
      ACE_ERROR((LM_ERROR, "(%N:%l)Failed to init RS\n"));
      return -1;
    }
  }
  if (rdcNode) {
    if (rdc == nullptr) rdc = new (std::nothrow) LightRDC();
    if (rdc == nullptr || rdc->init() == -1) {
      ACE_ERROR((LM_ERROR, "(%N:%l)Failed to init RDC\n"));
      return -1;
    }
  }
  if ((type & (NodeInformation::TYPE_SIS | NodeInformation::TYPE_CDS)) != 0) {
    if (seedServer == nullptr) seedServer = new (std::nothrow) DistSeedIndexServer();
    if (seedServer == nullptr || seedServer->init() == -1) {
      ACE_ERROR((LM_ERROR, "(%N:%l)Failed to init Seed Server\n"));
      return -1;
    }
  }
  if (dc == nullptr) dc = new (std::nothrow) LightDC();
  if (dc == nullptr || dc->init() == -1) {
    ACE_ERROR((LM_ERROR, "(%N:%l)Failed to init LightDC\n"));
    return -1;
  }
  if (dco == nullptr) dco = new (std::nothrow) LightDCO();
  const int result = dco != nullptr ? dco->init() : -1;
  if (result == -1) {
    ACE_ERROR((LM_ERROR, "(%N:%l)Failed to init LightDCO\n"));
    return -1;
  }
  inited = true;
  return result;
}

int ServNetworkController::fini() {
  inited = false;
  P2P::Util::ZVApp::unregisterConsoleCmd(kConsoleKey);
  if (dco != nullptr) dco->stop();
  if (dc != nullptr) dc->stop();
  if (seedServer != nullptr) seedServer->stop();
  if (rdc != nullptr) rdc->stop();
  if (rs != nullptr) rs->stop();
  pool.fini();
  return 0;
}

int ServNetworkController::createDC(uint8_t kind, const char* uuid, AddrList& rsList, AddrList& rdcList,
                                    const P2P::Network::Proto_Addr& sourceRS, uint32_t byteRate) {
  if (!inited || dc == nullptr) {
    ACE_ERROR((LM_ERROR, "ServNetworkController not inited when createDC()\n"));
    return -1;
  }
  return dc->registerDC(kind, uuid, rsList, rdcList, sourceRS, byteRate);
}

int ServNetworkController::startTask(P2P::System::ThreadTask* task) { return pool.startTask(task); }

int ServNetworkController::stopTask(P2P::System::ThreadTask* task) { return pool.stopTask(task); }

bool ServNetworkController::checkTaskExist(P2P::System::ThreadTask* task) { return pool.checkTaskExist(task); }

void ServNetworkController::run_cmd(char) {
  P2P::Util::ZVApp::setConsole(true);
  // The remote test console runs here once it is built.
  P2P::Util::ZVApp::setConsole(false);
}

}  // namespace NetServer
}  // namespace P2P
