#ifndef ZV_SYSTEM_SHAREMEMORY_H
#define ZV_SYSTEM_SHAREMEMORY_H

#include <ace/Time_Value.h>

#include <string>

#include "platform/ProcessMutex.h"

class ACE_Shared_Memory_MM;

namespace P2P {
namespace System {

// One memory-mapped file shared by the processes of one user on one machine.
// The primary creates and owns it, others (slaves) attach. The file lies in the
// per-user runtime folder; a named process mutex serialises set-up. Layout: a
// 12-byte header (update time as 32-bit seconds and microseconds of the tick
// counter, then the 32-bit state word), then the data area.
// The data area, update time and state word take no lock: users coordinate
// through mutex(). One object belongs to one thread.
class ShareMemory {
 public:
  enum MODE { MODE_AUTO = 0, MODE_SLAVE = 1, MODE_PRIMARY = 2 };
  static const unsigned int HEADER_SIZE = 12;
  // How long the owner's fini waits for slaves to let go.
  static const int FINI_WAIT_SEC = 10;
  // Longest file path, in UTF-16 units as on Windows.
  static const size_t MAX_PATH_UNITS = 260;

  // Creates or opens the process mutex named mutexName; size is the whole
  // mapping a primary makes, header included. Nothing is mapped yet.
  ShareMemory(const char* mutexName, unsigned int size);
  // Unmaps without fini's removal of the file.
  ~ShareMemory();

  // Holding the process mutex: mode 2 (or 0 when this object created the mutex)
  // makes the primary; mode 1 attaches, retrying for timeoutSec seconds of the
  // tick counter; mode 0 with an existing mutex attaches, else becomes primary.
  // fileName is a plain file name (no '/'). 1 on success, -1 on failure or when
  // already initialised.
  int ini(const std::wstring& fileName, MODE mode, int timeoutSec);
  // Detaches; the owner marks the state word 1 and waits until no other
  // process holds the file, at most FINI_WAIT_SEC seconds of the core's
  // clock, then removes it. 1.
  int fini();

  // The data area (mapping + 12); null while not initialised.
  char* shareMemory() { return m_data; }
  bool isOwner() const { return m_owner; }
  zv::platform::ProcessMutex& mutex() { return m_mutex; }

  ACE_Time_Value updateTime() const;
  // Stamps the header with getCurrentTime (the owner does this to show it is alive).
  void refreshTime();
  // True when the whole seconds since the update time exceed seconds.
  bool isTimeOut(int seconds) const;
  // The tick counter as seconds and microseconds.
  static ACE_Time_Value getCurrentTime();

  unsigned int getMemoryState() const;
  void setMemoryState(unsigned int state);

  const std::wstring& filePath() const { return m_filePath; }

 private:
  int iniPrimary();
  int iniSlave(int timeoutSec);
  int initTmpFile(const std::wstring& fileName);
  void dropSegment();

  zv::platform::ProcessMutex m_mutex;
  ACE_Shared_Memory_MM* m_segment;
  char* m_header;
  char* m_data;
  std::wstring m_filePath;
  bool m_owner;
  unsigned int m_size;
  bool m_mutexExisted;

  ShareMemory(const ShareMemory&) = delete;
  ShareMemory& operator=(const ShareMemory&) = delete;
};

}  // namespace System
}  // namespace P2P

#endif
