#ifndef ZV_SWITCH_SOURCERDCSEAM_H
#define ZV_SWITCH_SOURCERDCSEAM_H

#include <string>

namespace P2P {
namespace Network {
class RsRdcManager;
}
namespace Switch {

class FloodSPSmartPt;

// Where the server-contact commands reach the RDC list of a source's source
// point: by default the list of the source point FloodSPManager holds, with
// a reference on that source point kept in the caller's handle so the list
// outlives the handler's run; tests put in their own lookup. Any thread; a
// test's hook must be thread safe and its list must stay alive for the
// caller's handler run.
class SourceRdcSeam {
 public:
  typedef P2P::Network::RsRdcManager* (*Hook)(const std::string& uuid);
  // The list of uuid's source point, or null without one. keep holds the
  // source point while the caller uses the list (empty under a test hook).
  static P2P::Network::RsRdcManager* rdcListOf(const std::string& uuid, FloodSPSmartPt& keep);
  // Null restores the default. Call while no handler runs.
  static void setHook(Hook hook);
};

}  // namespace Switch
}  // namespace P2P

#endif
