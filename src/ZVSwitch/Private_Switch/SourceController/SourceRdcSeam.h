#ifndef ZV_SWITCH_SOURCERDCSEAM_H
#define ZV_SWITCH_SOURCERDCSEAM_H

#include <string>

namespace P2P {
namespace Network {
class RsRdcManager;
}
namespace Switch {

// Where the server-contact commands reach the RDC list of a source's source
// point. Source points do not carry that list yet, so by default there is
// none (null) and the answers take their "no source point" path; the source
// points install the real lookup, tests their own. Any thread; the hook must
// be thread safe and its list must stay alive for the caller's handler run.
class SourceRdcSeam {
 public:
  typedef P2P::Network::RsRdcManager* (*Hook)(const std::string& uuid);
  // The list of uuid's source point, or null without one.
  static P2P::Network::RsRdcManager* rdcListOf(const std::string& uuid);
  // Null restores the default. Call while no handler runs.
  static void setHook(Hook hook);
};

}  // namespace Switch
}  // namespace P2P

#endif
