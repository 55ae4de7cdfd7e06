#ifndef ZV_SWITCH_SOURCEFILE_H
#define ZV_SWITCH_SOURCEFILE_H

#include <ace/Recursive_Thread_Mutex.h>

#include <string>

#include "Private_System/ErrorCode.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace System {
class ConfigurationHeap;
}

namespace Switch {

// The local source file "source.ini" of a root server in source mode 2, in
// the registry import/export form, held as a configuration heap (owned;
// null while closed) with the file's full path. Written by the store's load
// on the controller's start thread; the heap locks itself for the store's
// later reads and writes.
class SourceFile {
 public:
  SourceFile();
  ~SourceFile();
  static SourceFile* instance();

  // Reads folder + "source.ini" onto a new heap; a missing file is created
  // empty first (and folder with it). {0, 0}, or {10, system error} after
  // the failing step's log line; the heap is then closed. An existing file
  // that cannot be read is left as it is.
  P2P::System::ErrorCode initSourceFile(const std::wstring& folder);
  // Deletes the heap.
  void closeHeap();
  // Null while closed; valid until the next initSourceFile or closeHeap.
  P2P::System::ConfigurationHeap* getHeap() { return heap_; }
  std::wstring getPath() const { return path_; }
  // Write-back of the heap's changes: reports success and writes nothing,
  // so the file on disk keeps what its operator wrote. {0, 0}.
  P2P::System::ErrorCode saveSourceFile();

 private:
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  P2P::System::ConfigurationHeap* heap_;
  std::wstring path_;
};

typedef P2P::System::P2P_Singleton<SourceFile, ACE_Recursive_Thread_Mutex> SourceFileSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
