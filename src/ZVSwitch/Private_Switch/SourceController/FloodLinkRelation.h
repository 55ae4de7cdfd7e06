#ifndef ZV_SWITCH_FLOODLINKRELATION_H
#define ZV_SWITCH_FLOODLINKRELATION_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// Binds peer links to their sources and dispatches data-link messages.
// For now start and stop only; the switch controller's thread.
class FloodLinkRelation {
 public:
  FloodLinkRelation() {}
  virtual ~FloodLinkRelation() {}
  static FloodLinkRelation* instance();

  // 0.
  int init();
  void fini();

 private:
  FloodLinkRelation(const FloodLinkRelation&) = delete;
  FloodLinkRelation& operator=(const FloodLinkRelation&) = delete;
};

typedef P2P::System::P2P_Singleton<FloodLinkRelation, ACE_Recursive_Thread_Mutex> FloodLinkRelationSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
