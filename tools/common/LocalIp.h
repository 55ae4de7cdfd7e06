#ifndef ZV_TOOLS_LOCALIP_H
#define ZV_TOOLS_LOCALIP_H

// The address a console host's node works on: "Network"/"LOCALIP" of its
// configuration, or the host's own when none is configured. After startApp,
// before the network starts.

#include <string>

#include "Private_System/Configuration.h"

namespace zvtools {

inline void defaultLocalIp(const std::string& ip) {
  P2P::System::Configuration* config = P2P::System::Configuration::instance();
  ACE_Configuration_Heap* heap = config != nullptr ? config->getConfigHeap() : nullptr;
  ACE_Configuration_Section_Key net;
  ACE_TString current;
  if (heap != nullptr && heap->open_section(heap->root_section(), "Network", 1, net) == 0 &&
      heap->get_string_value(net, "LOCALIP", current) != 0)
    heap->set_string_value(net, "LOCALIP", ACE_TString(ip.c_str()));
}

}  // namespace zvtools

#endif
