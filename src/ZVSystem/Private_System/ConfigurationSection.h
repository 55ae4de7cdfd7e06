#ifndef ZV_SYSTEM_CONFIGURATIONSECTION_H
#define ZV_SYSTEM_CONFIGURATIONSECTION_H

// What the settings readers of every module share: the node's working
// settings and their top-level sections. Any thread (the heap locks).

#include <ace/Configuration.h>

namespace P2P {
namespace System {

// The node's working settings (the configuration's preference heap); null
// when there is no configuration.
ACE_Configuration_Heap* settingsHeap();

// The section name directly below heap's root, created when missing. False
// when heap is null or the section cannot be had.
bool openSection(ACE_Configuration_Heap* heap, const char* name, ACE_Configuration_Section_Key& key);

}  // namespace System
}  // namespace P2P

#endif
