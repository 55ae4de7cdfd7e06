#include "Private_Switch/LiveWebPersistence/LiveWebPersistence.h"

#include <ace/Configuration.h>
#include <ace/Log_Msg.h>

#include <cstring>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/Ground/SourceUuid.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_System/Configuration.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::Source;

namespace {

bool isLiveUuid(const char* uuid) {
  return uuid != nullptr && std::strlen(uuid) == 36 && isSourceUuidShape(uuid);
}

}  // namespace

int LiveWebPersistence::ini() {
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  if (node == nullptr || (node->getType() & P2P::Network::NodeInformation::TYPE_RS) == 0) return -1;
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  ACE_Configuration_Heap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key section;
  if (heap == nullptr || heap->open_section(heap->root_section(), "Switch", 0, section) != 0) {
    ACE_ERROR((LM_ERROR, "[LiveWebPersistence::ini]Can't open Switch section \n"));
    return -1;
  }
  ACE_TString value;
  if (heap->get_string_value(section, "SourceURL", value) != 0) {
    ACE_ERROR((LM_ERROR, "[LiveWebPersistence::ini]Can't load Source URL\n"));
    return -1;
  }
  sourceURL_ = value.c_str();
  if (heap->get_string_value(section, "SaveSourceURL", value) != 0) {
    ACE_ERROR((LM_ERROR, "[LiveWebPersistence::ini]Can't load Save Source URL\n"));
    return -1;
  }
  saveSourceURL_ = value.c_str();
  return 1;
}

int LiveWebPersistence::getSource(const char* uuid, Source& out) {
  if (uuid == nullptr || std::strlen(uuid) != 36) return -1;
  if (DefaultPersistence::getSource(uuid, out) >= 0) return 0;
  return fetchSource(uuid, out);
}

int LiveWebPersistence::fetchSource(const char* uuid, Source& out) {
  // The uuid goes into the web server's query: only the uuid shape may.
  if (!isLiveUuid(uuid)) return -1;
  Connector* connector = Connector::instance();
  NetServerInterface* nsi = connector != nullptr ? connector->getNetServerInterface() : nullptr;
  if (nsi == nullptr) return -1;
  int result = nsi->getSourceFromWeb(uuid, zv::platform::fromUtf8(sourceURL_), zv::platform::fromUtf8(saveSourceURL_),
                                     out);
  if (result >= 0) addSource(&out);
  return result;
}

}  // namespace Switch
}  // namespace P2P
