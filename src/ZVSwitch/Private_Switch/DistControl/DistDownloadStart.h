#ifndef ZV_SWITCH_DISTDOWNLOADSTART_H
#define ZV_SWITCH_DISTDOWNLOADSTART_H

#include <string>

#include "Private_Network/Source.h"

namespace P2P {
namespace Switch {

// The start of a download from peers as the host asks for it: a task entry
// and the start/stop manager's start of a relay without local data (kind
// 0). Names that come from a peer's description become paths below the
// download folder only when they cannot leave it: a single file's name must
// be one plain name (the same check as the finished download's move), a
// package's members are checked when they enter the multi-file map
// (DistController::insertMultiFileInfo), and a package without one is
// refused. Any thread; no lock of its own.
class DistDownloadStart {
 public:
  // The code a refused download's task reports.
  static const int CODE_REFUSED = 3275;

  // 0 the start was queued (or the source point runs already); -1 refused
  // (the task is added and reports CODE_REFUSED with the reason); -2 the
  // start/stop manager did not take it (the task reports that too).
  static int start(const P2P::Network::Source& source, const std::string& owner);
  // Whether the download's data names stay inside its folder; why gets the
  // reason when they do not.
  static bool namesAllowed(const P2P::Network::Source& source, std::wstring& why);

 private:
  DistDownloadStart() = delete;
};

}  // namespace Switch
}  // namespace P2P

#endif
