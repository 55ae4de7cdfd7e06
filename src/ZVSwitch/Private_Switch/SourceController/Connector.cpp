#include "Private_Switch/SourceController/Connector.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <cstring>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_NetServer/PortalServerInterface.h"
#include "Private_NetServer/SeedServerInterface.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_SecurityController/SCClient.h"
#include "Private_Switch/Ground/MediaCallNetworkInterface.h"
#include "Private_Switch/Ground/MiscInterface.h"
#include "Private_Switch/Ground/NetworkCallMediaInterface.h"
#include "Private_Switch/Ground/PortalInterface.h"
#include "Private_Switch/Ground/PortalStart.h"
#include "Private_Switch/Ground/SeedInterface.h"
#include "Private_Switch/SourceController/MetaData.h"
#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_Util/TextHelpers.h"

namespace P2P {
namespace Switch {

namespace {

const uint32_t kPieceStep = 2048;

template <class T>
void releaseAndClear(T*& object) {
  if (object != nullptr) object->release();
  object = nullptr;
}

// The stream of id's source point, given id as its uuid when it has none.
SourceStream* lookedUpStream(SourcePointAccess* access, const char* id) {
  SourceStream* stream = access->getStream(id);
  if (stream == nullptr) return nullptr;
  P2P::Network::Source source = stream->getSource();
  if (source.getUUID().empty()) {
    source.setUUID(id);
    stream->setSource(source);
  }
  return stream;
}

}  // namespace

Connector::Connector()
    : portalStart_(nullptr),
      ncmi_(nullptr),
      portalReady_(false),
      media_(nullptr),
      netServer_(nullptr),
      portalServer_(nullptr),
      seedServer_(nullptr),
      portal_(nullptr),
      seed_(nullptr),
      misc_(nullptr) {
  makeOwnInterfaces(media_, portal_, seed_, misc_);
}

Connector::~Connector() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  releaseAndClear(portalStart_);
  releaseAndClear(media_);
  releaseAndClear(ncmi_);
  releaseAndClear(netServer_);
  releaseAndClear(portalServer_);
  releaseAndClear(seedServer_);
  releaseAndClear(seed_);
  releaseAndClear(portal_);
  releaseAndClear(misc_);
}

Connector* Connector::instance() { return ConnectorSingleton::getInstance(); }

int Connector::setServerInterface(NetServerInterface* net, PortalServerInterface* portal, SeedServerInterface* seed,
                                  PortalInterface*& portalOut, SeedInterface*& seedOut, MiscInterface*& miscOut) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (netServer_ != nullptr || portalServer_ != nullptr || seedServer_ != nullptr) return -3297;
  if (net == nullptr || portal == nullptr || seed == nullptr) return -3298;
  net->addref();
  portal->addref();
  seed->addref();
  netServer_ = net;
  portalServer_ = portal;
  seedServer_ = seed;
  portalOut = portal_;
  seedOut = seed_;
  miscOut = misc_;
  return 0;
}

void Connector::regStreamModule(NetworkCallMediaInterface* ncmi, PortalStart* portalStart,
                                MediaCallNetworkInterface*& media) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (ncmi_ == nullptr && ncmi != nullptr) {
    ncmi->addref();
    ncmi_ = ncmi;
  }
  if (portalStart_ == nullptr && portalStart != nullptr) {
    portalStart->addref();
    portalStart_ = portalStart;
  }
  if (media == nullptr) media = media_;
}

void Connector::setNCMI(NetworkCallMediaInterface* ncmi) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (ncmi_ != nullptr || ncmi == nullptr) return;
  ncmi->addref();
  ncmi_ = ncmi;
}

int Connector::connect(const char* id, SERVICE_TYPE type, std::vector<P2P::Network::Proto_Addr>& rs,
                       SourceStream*& stream, const char* domain, const char* token) {
  stream = nullptr;
  if (type == SERVICE_UNKNOWN) {
    ACE_ERROR((LM_ERROR, "srv type unk, source:%C", id != nullptr ? id : ""));
    return -3299;
  }
  const size_t length = id != nullptr ? std::strlen(id) : 0;
  if (length != (type == SERVICE_LIVE ? 36u : 40u)) {
    ACE_ERROR((LM_ERROR, "srv type error, source:%C", id != nullptr ? id : ""));
    return -3299;
  }

  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) {
    net->saveConnDomainRS(id, domain, rs);
    if (rs.empty()) net->getRsRdcManager()->getAllRS(true, rs);
  }
  if (token != nullptr && !rs.empty()) {
    ACE_Message_Block block(std::strlen(token) / 2 + 1);
    hexToBytes(token, &block);
    P2P::SecurityController::SCClient* client = P2P::SecurityController::SCClient::instance();
    if (client != nullptr) client->addToken(&block, rs, rs.front());
  }

  if (!portalReady_) return -3107;
  if (net == nullptr || net->isShuttingDown()) {
    ACE_ERROR((LM_ERROR, "Try to connect %C, but network layer is shutting down", id));
    return -2105;
  }
  if (netServer_ == nullptr) return -3296;
  if (netServer_->isRS()) {
    ACE_ERROR((LM_ERROR, "[Connector::connect]RS cannot be as Relay source:%C\n", id));
    return -3215;
  }
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  const unsigned char nodeType = node != nullptr ? node->getType() : 0;
  if ((nodeType & (P2P::Network::NodeInformation::TYPE_CDS | P2P::Network::NodeInformation::TYPE_PORTAL)) != 0) {
    ACE_ERROR((LM_ERROR, "[Connector::connect]CDS or FixPortal cannot be player:%C\n", id));
    return -3258;
  }

  SourcePointAccess* access = SourcePointAccess::instance();
  SourcePointAccess::Facts facts;
  if (access->getFacts(id, facts)) {
    stream = lookedUpStream(access, id);
    // A source point that vanished meanwhile is opened anew below.
    if (stream != nullptr) return 1;
  }

  if (type == SERVICE_LIVE || type == SERVICE_STREAM) {
    std::vector<MetaData> metas;
    if (access->createSP(id, 1, 1, 2, kPieceStep, metas) < 0) return -3252;
  } else {
    SourceStream* created = new SourceStream();
    P2P::Network::Source source = created->getSource();
    source.setUUID(id);
    created->setSource(source);
    if (access->startSP(id, 0, 1, kPieceStep, created) == 0) {
      stream = created;
      return 0;
    }
    created->release();
  }

  // The source point may be gone again (a refused start, or removed
  // meanwhile): then there is no stream to hand out.
  stream = lookedUpStream(access, id);
  return stream != nullptr ? 0 : -3252;
}

int Connector::disconnect(const char* id) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  if (id == nullptr) return 0;
  SourcePointAccess* access = SourcePointAccess::instance();
  SourcePointAccess::Facts facts;
  if (!access->getFacts(id, facts)) return 0;
  bool wasClosing = false;
  if (!access->markClosing(id, wasClosing)) return 0;
  if (wasClosing) return 1;
  if (facts.bufferKind == 1) {
    access->stopPlay(id, false);
    if (facts.roleCode != 1 && facts.roleCode != 3) {
      access->setRoleCode(id, 0);
      access->releaseSP(id, false);
    }
  } else {
    access->stopSP(id);
  }
  return 0;
}

void Connector::setPortalReady(bool ready) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  portalReady_ = ready;
}

}  // namespace Switch
}  // namespace P2P
