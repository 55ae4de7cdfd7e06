#ifndef ZV_NETSERVER_MACFILE_H
#define ZV_NETSERVER_MACFILE_H

// The node's MAC file, "mac.ini" in a configuration folder, kept in memory
// as a configuration heap: the RS reads its "RDC" section and the RDC its
// "Portal" section straight from the heap. No lock: the roles call
// initMacFile and close during their start and reconfiguration, and read
// the heap only between them.

#include <ace/Null_Mutex.h>

#include <string>

#include "Private_System/ConfigurationHeap.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace NetServer {

class MacFile {
 public:
  MacFile();
  ~MacFile();
  static MacFile* instance();

  // Creates the heap and reads folder + "mac.ini" (folder ends with '/')
  // onto it; a missing file is created empty (with its folder) and read.
  // {0, 0}, or {10, errno} with a log line; a heap that cannot be opened is
  // not kept. A file the reader refuses is kept as it is. Call close first
  // when the heap may exist already.
  P2P::System::ErrorCode initMacFile(const std::wstring& folder);
  // Deletes the heap.
  void close();

  // The file's sections; null before initMacFile and after close. Owned here.
  P2P::System::ConfigurationHeap* getHeap() const { return heap; }
  const std::wstring& getPath() const { return path; }

 private:
  MacFile(const MacFile&) = delete;
  MacFile& operator=(const MacFile&) = delete;

  P2P::System::ConfigurationHeap* heap;
  std::wstring path;
};

typedef P2P::System::P2P_Singleton<MacFile, ACE_Null_Mutex> MacFileSingleton;

}  // namespace NetServer
}  // namespace P2P

#endif
