#ifndef ZV_SWITCH_MULTICDSUPLOAD_H
#define ZV_SWITCH_MULTICDSUPLOAD_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

// Upload of a package to several CDS nodes. For now it holds no task, so
// fini stops nothing. Host thread.
class MultiCDSUpload {
 public:
  MultiCDSUpload() {}
  virtual ~MultiCDSUpload() {}
  static MultiCDSUpload* instance();

  void fini();

 private:
  MultiCDSUpload(const MultiCDSUpload&) = delete;
  MultiCDSUpload& operator=(const MultiCDSUpload&) = delete;
};

typedef P2P::System::P2P_Singleton<MultiCDSUpload, ACE_Recursive_Thread_Mutex> MultiCDSUploadSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
