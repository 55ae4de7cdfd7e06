#ifndef ZV_SWITCH_MULTICDSDOWNLOAD_H
#define ZV_SWITCH_MULTICDSDOWNLOAD_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// Download of a package from several CDS nodes. For now it holds no task,
// so fini stops nothing. Host thread.
class MultiCDSDownload {
 public:
  MultiCDSDownload() {}
  virtual ~MultiCDSDownload() {}
  static MultiCDSDownload* instance();

  void fini();

 private:
  MultiCDSDownload(const MultiCDSDownload&) = delete;
  MultiCDSDownload& operator=(const MultiCDSDownload&) = delete;
};

typedef P2P::System::P2P_Singleton<MultiCDSDownload, ACE_Recursive_Thread_Mutex> MultiCDSDownloadSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
