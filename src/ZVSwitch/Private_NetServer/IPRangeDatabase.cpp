/*
 * Loads the address range table from disk into a sorted map and answers lookups from it.
 * loadIPInfo lets prepareIPFile put a text in place, parses it into a local map, packs a new text
 * into the archive, and swaps the map in last. getIPInfo searches under the read lock and hands
 * misses to writeUnknown, which works under a lock of its own. No file work is done while the
 * lookup lock is held here, so a slow disk does not hold up other lookups.
 */
#include "Private_NetServer/IPRangeDatabase.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Private_Switch/Ground/ConsoleOutputLock.h"
#include "Private_System/Configuration.h"
#include "Private_Util/VzArchive.h"
#include "Private_Util/ZVApp.h"
#include "platform/FileMove.h"
#include "platform/Utf.h"

namespace P2P {
namespace NetServer {

const char* const IP_UNKNOWN_MTNBY = "UNK";

namespace {

const char* const kTextName = "iprange.txt";
const char* const kArchiveName = "mtnby.dat";
const char* const kIptmpName = "mtnby.dat.iptmp";
const char* const kUnknownName = "unknownIP.txt";

std::string configDir() {
  return zv::platform::toUtf8(
      P2P::System::Configuration::getConfigDir(P2P::Util::ZVApp::getWorkingDirectory()));
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The whole file; false on an open or read error (open reported apart).
bool readAll(std::FILE* f, std::string& out) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // fread gives 0 both at the end of the file and on an error; ferror tells the two apart.
  return std::ferror(f) == 0;
}

bool writeWhole(int fd, const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    // A short write goes on from done, and a call interrupted by a signal is repeated.
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

IPRangeDatabase::IPRangeDatabase(ACE_RW_Thread_Mutex& lock) : m_lock(lock) {}

int IPRangeDatabase::prepareIPFile(const std::string& dir, bool& fromArchive) {
  const std::string text = dir + kTextName;
  const std::string iptmp = dir + kIptmpName;
  fromArchive = false;
  // A table that cannot be moved stays for the next load; this one goes on
  // with what is there.
  if (exists(text) && zv::platform::moveFileReplace(text, iptmp) != 0) {
    // Saved first, because logging may change errno.
    const int error = errno;
    ACE_ERROR((LM_ERROR, "[LightRS::prepareIPFile]Failed to move iprange.txt, errno %d\n", error));
  }
  // An ".iptmp" left by an earlier load also counts as a new table, since fromArchive is still
  // false; this is how a failed pack gets its retry.
  if (exists(iptmp)) return 0;
  fromArchive = true;
  const std::wstring archive = zv::platform::fromUtf8(dir + kArchiveName);
  // The archive's member carries the ".iptmp" name, so unpacking into dir creates the very file
  // loadIPInfo opens next.
  return zvunzip(archive.c_str(), zv::platform::fromUtf8(dir).c_str());
}

bool IPRangeDatabase::loadIPInfo() {
  ACE_Guard<ACE_Thread_Mutex> serial(m_loadLock);
  const std::string dir = configDir();
  bool fromArchive = false;
  if (prepareIPFile(dir, fromArchive) < 0) {
    ACE_ERROR((LM_ERROR, "[LightRS::loadIPInfo]file:mtnby.dat not exist"));
    return false;
  }
  const std::string iptmp = dir + kIptmpName;
  std::FILE* f = std::fopen(iptmp.c_str(), "rb");
  if (f == nullptr) {
    ACE_ERROR((LM_ERROR, "[LightRS::loadIPInfo]Failed to open iprange.txt\n"));
    return false;
  }
  std::string content;
  const bool read = readAll(f, content);
  std::fclose(f);
  IPRangeMap fresh;
  size_t badLines = 0;
  // One over-long line rejects the whole table. The entries parsed before it are only in fresh, so
  // lookups never see them.
  if (!read || parseIPRangeText(content.data(), content.size(), fresh, &badLines) != 0) {
    ACE_ERROR((LM_ERROR, "[LightRS::loadIPInfo]Failed to load iprange.txt\n"));
    return false;
  }
  if (badLines > 0)
    ACE_ERROR((LM_WARNING, "[LightRS::loadIPInfo]%u lines of iprange.txt hold no valid range\n",
               static_cast<unsigned>(badLines)));
  if (fresh.empty()) {
    ACE_ERROR((LM_ERROR, "[LightRS::loadIPInfo]Load none from iprange.txt\n"));
    return false;
  }

  // A new table becomes the archive, so the next start without a new text
  // loads it again; the ".iptmp" stays until that worked, so a failed pack
  // loses nothing and is retried at the next load.
  bool keepIptmp = false;
  // A text that was just unpacked from the archive need not be packed again.
  if (!fromArchive) {
    const std::wstring src = zv::platform::fromUtf8(iptmp);
    const std::wstring archive = zv::platform::fromUtf8(dir + kArchiveName);
    int packed = zvzip(src.c_str(), archive.c_str());
    if (packed != 0) {
      ACE_ERROR((LM_ERROR, "[LightRS::loadIPInfo]Failed to pack iprange.txt into mtnby.dat, code %d\n", packed));
      keepIptmp = true;
    }
  }
  // The archive's unpacked copy is deleted as well; if it stayed, the next load would take it for
  // a new table.
  if (!keepIptmp) ::unlink(iptmp.c_str());

  P2P::Switch::printConsoleLine("IP Items:" + std::to_string(fresh.size()));
  {
    // Parsing is finished by now, so readers wait only for the swap.
    ACE_Write_Guard<ACE_RW_Thread_Mutex> guard(m_lock);
    m_ranges.swap(fresh);
  }
  // The old map is freed here, outside the lock.
  return true;
}

int IPRangeDatabase::getIPInfo(uint32_t ip, uint32_t& region, std::string& mtnBy) {
  if (ip != 0) {
    ACE_Read_Guard<ACE_RW_Thread_Mutex> guard(m_lock);
    auto it = m_ranges.upper_bound(ip);
    if (it != m_ranges.begin()) {
      --it;
      if (ip <= it->second.last) {
        region = it->second.region;
        mtnBy = it->second.mtnBy;
        return 0;
      }
    }
  }
  region = IP_UNKNOWN_REGION;
  mtnBy = IP_UNKNOWN_MTNBY;
  if (ip != 0) writeUnknown(ip);
  return 0;
}

void IPRangeDatabase::writeUnknown(uint32_t ip) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_unknownLock);
  // Once set, m_unknownFull is not cleared, so later misses return here without opening the file.
  if (m_unknownFull || m_unknownWritten.count(ip) != 0) return;
  const std::string path = configDir() + kUnknownName;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st;
  // The size is tested before the write, so the last line may carry the file a few bytes past the
  // limit. If fstat fails, the line is still written.
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= UNKNOWN_IP_FILE_LIMIT) {
    m_unknownFull = true;
    ::close(fd);
    ACE_ERROR((LM_WARNING, "[LightRS::getIPInfo]unknownIP.txt holds 16 MiB, addresses without a range are no "
                           "longer written\n"));
    return;
  }
  // One write per line: O_APPEND keeps whole lines even beside other writers.
  const bool written = writeWhole(fd, dottedIP(ip) + "\n");
  ::close(fd);
  // An address is remembered only after its line was written, so a failed write is tried again at
  // the next miss.
  if (written && m_unknownWritten.size() < UNKNOWN_IP_REMEMBERED) m_unknownWritten.insert(ip);
}

}  // namespace NetServer
}  // namespace P2P
