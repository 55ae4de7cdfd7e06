/*
 * Builds the two objects through which the switch reaches the media layer, and holds a reference
 * on each and on the interface the switch gives back. ini starts the portal starter before it
 * registers anything, so a failed start registers nothing. The drop helpers null their pointers
 * after the release, so ini, fini and the destructor can call them in any order without releasing
 * twice.
 */
#include "Private_Stream/MediaService.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NodeInformation.h"
#include "Private_Stream/NCMInterface.h"
#include "Private_Stream/PortalStartor.h"
#include "Private_Stream/ShellSeam.h"
#include "Private_Stream/SwitchCalls.h"
#include "Private_Switch/Ground/MediaCallNetworkInterface.h"
#include "Private_System/ErrorCode.h"

namespace P2P {
namespace P2PStream {

namespace {
bool isCDS() {
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  return node != nullptr && (node->getType() & P2P::Network::NodeInformation::TYPE_CDS) != 0;
}
}  // namespace

MediaService::MediaService() : running_(true), mcni_(nullptr), ncmi_(nullptr), portalStartor_(nullptr) {}

MediaService::~MediaService() {
  dropPortalStartor();
  dropInterfaces();
}

MediaService* MediaService::instance() { return MediaServiceSingleton::getInstance(); }

int MediaService::ini() {
  if (testing::shellCallFails(testing::MEDIA_SERVICE_INI)) return -1;

  // Lets ini run again on the same service without leaking the earlier starter.
  dropPortalStartor();
  portalStartor_ = new PortalStartor();
  if (portalStartor_->init() == -1) {
    P2P::System::ErrorCode error = P2P::System::ErrorCode::getLastErrorCode();
    ACE_ERROR((LM_ERROR, "[P2PInstance::init]Init the PortalStartor is failed : error type=%i, error code=%i.\n",
               error.getType(), error.getErrorCode()));
    // The starter that failed stays in portalStartor_ until the next ini, fini or the destructor
    // releases it.
    return -1;
  }

  dropInterfaces();
  ncmi_ = new NCMInterface();
  MediaCallNetworkInterface* media = nullptr;
  switchCalls().regStreamModule(ncmi_, portalStartor_, media);
  if (media != nullptr) {
    // Gives the service a reference of its own, matched by the release in dropInterfaces.
    media->addref();
    mcni_ = media;
  }

  if (isCDS()) return 1;
  P2P::Util::ZVApp::registerConsoleCmd('M', "Modify play position", this);
  return running_ ? 1 : -1;
}

int MediaService::fini() {
  if (testing::shellCallFails(testing::MEDIA_SERVICE_FINI)) return -1;
  dropPortalStartor();
  dropInterfaces();
  return 1;
}

void MediaService::run_cmd(char key) {}

void MediaService::dropInterfaces() {
  if (mcni_ != nullptr) mcni_->release();
  mcni_ = nullptr;
  if (ncmi_ != nullptr) ncmi_->release();
  ncmi_ = nullptr;
}

void MediaService::dropPortalStartor() {
  if (portalStartor_ != nullptr) portalStartor_->release();
  portalStartor_ = nullptr;
}

}  // namespace P2PStream
}  // namespace P2P
