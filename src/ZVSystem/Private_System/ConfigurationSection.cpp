#include "Private_System/ConfigurationSection.h"

#include "Private_System/Configuration.h"

namespace P2P {
namespace System {

ACE_Configuration_Heap* settingsHeap() {
  Configuration* config = Configuration::instance();
  return config != nullptr ? config->getConfigHeap() : nullptr;
}

bool openSection(ACE_Configuration_Heap* heap, const char* name, ACE_Configuration_Section_Key& key) {
  return heap != nullptr && heap->open_section(heap->root_section(), name, 1, key) == 0;
}

}  // namespace System
}  // namespace P2P
