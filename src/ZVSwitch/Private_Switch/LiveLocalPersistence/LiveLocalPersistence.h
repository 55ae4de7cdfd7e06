#ifndef ZV_SWITCH_LIVELOCALPERSISTENCE_H
#define ZV_SWITCH_LIVELOCALPERSISTENCE_H

#include "Private_Switch/Persistence/DefaultPersistence.h"

namespace P2P {
namespace Switch {

// The store of a root server in source mode 2: loaded at ini from the local
// source file "config/source.ini" (SourceFile), whose sub-sections "1" to
// "TOTALSOURCE" of "Source" each describe one live channel. Loading asks
// the server roles for an unknown maintainer or region code and writes the
// answer into the heap, never into the file. ini on the controller's start
// thread; the rest any thread.
class LiveLocalPersistence : public DefaultPersistence {
 public:
  LiveLocalPersistence() {}

  // fini, then loadSource: 1.
  int ini() override;
  // Writes the maintainer into the source's sub-section of the heap when
  // that sub-section still names the source, then saves as the in-memory
  // store does; otherwise nothing.
  void saveSource(P2P::Network::Source& source) override;

  // 1 in every case; failures are logged and leave what was loaded.
  int loadSource();
};

}  // namespace Switch
}  // namespace P2P

#endif
