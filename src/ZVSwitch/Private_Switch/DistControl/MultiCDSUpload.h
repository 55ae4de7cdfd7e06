#ifndef ZV_SWITCH_MULTICDSUPLOAD_H
#define ZV_SWITCH_MULTICDSUPLOAD_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <string>
#include <utility>
#include <vector>

#include "Private_Network/Proto_Addr.h"

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// Upload of a package to several CDS nodes. For now it holds no task, so
// fini stops nothing, and it only records the CDS nodes that report holding
// a source. Host thread; saveDownloadOKCDS on network threads.
class MultiCDSUpload {
 public:
  MultiCDSUpload() {}
  virtual ~MultiCDSUpload() {}
  static MultiCDSUpload* instance();

  void fini();
  // The CDS at cds holds the source uuid now.
  void saveDownloadOKCDS(const std::string& uuid, const P2P::Network::Proto_Addr& cds);
  // The calls so far, oldest first (tests).
  std::vector<std::pair<std::string, P2P::Network::Proto_Addr> > downloadOKCalls();

 private:
  MultiCDSUpload(const MultiCDSUpload&) = delete;
  MultiCDSUpload& operator=(const MultiCDSUpload&) = delete;

  ACE_Thread_Mutex lock_;
  std::vector<std::pair<std::string, P2P::Network::Proto_Addr> > downloadOK_;
};

typedef P2P::System::P2P_Singleton<MultiCDSUpload, ACE_Recursive_Thread_Mutex> MultiCDSUploadSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
