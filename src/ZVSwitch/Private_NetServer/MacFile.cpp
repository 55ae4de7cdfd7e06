#include "Private_NetServer/MacFile.h"

#include <ace/Log_Msg.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "Private_System/ConfigurationFile.h"
#include "platform/Utf.h"

namespace P2P {
namespace NetServer {

using P2P::System::ConfigurationFile;
using P2P::System::ErrorCode;

namespace {

// The last error as the roles report it; never 0 for a failure.
int lastError() { return errno != 0 ? errno : EIO; }

ErrorCode failed(const char* text, int error) {
  errno = error;
  ACE_ERROR((LM_ERROR, " %p | error code : %i \n", text, error));
  return ErrorCode(ErrorCode::TYPE_ACE, error);
}

bool openFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  ::closedir(dir);
  return true;
}

}  // namespace

MacFile::MacFile() : heap(nullptr) {}

MacFile::~MacFile() { close(); }

MacFile* MacFile::instance() { return MacFileSingleton::getInstance(); }

void MacFile::close() {
  delete heap;
  heap = nullptr;
}

ErrorCode MacFile::initMacFile(const std::wstring& folder) {
  heap = new P2P::System::ConfigurationHeap();
  if (heap->open() != 0) {
    const int error = lastError();
    ACE_ERROR((LM_ERROR, "[MacFile::initMacFile]Open the MacFile heap error:%d", error));
    close();
    return ErrorCode(ErrorCode::TYPE_ACE, error);
  }
  path = folder + L"mac.ini";
  const std::string file = zv::platform::toUtf8(path);
  ConfigurationFile::Failure failure;
  ConfigurationFile::Result result = ConfigurationFile::readFile(file, *heap, &failure);
  if (result == ConfigurationFile::READ_OK) return ErrorCode(0, 0);
  struct stat st;
  if (result == ConfigurationFile::READ_REFUSED && ::stat(file.c_str(), &st) == 0) {
    // Only a missing file is created: an existing one the reader refuses is
    // the operator's to mend, so it is never replaced by an empty one.
    ACE_ERROR((LM_ERROR, "[MacFile::initMacFile]Configuration file %C refused at line %d: %C\n", file.c_str(),
               failure.line, failure.reason.c_str()));
    return ErrorCode(ErrorCode::TYPE_ACE, failure.error != 0 ? failure.error : EINVAL);
  }

  const int missing = result == ConfigurationFile::READ_MISSING ? ENOENT : failure.error;
  errno = missing;
  ACE_ERROR((LM_ERROR, " %p | error code : %i \n", "[MacFile::initMacFile]No related mac file", missing));
  const std::string dir = zv::platform::toUtf8(folder);
  if (!openFolder(dir)) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      return failed("[MacFile::initMacFile]Creating mac dir", lastError());
    if (!openFolder(dir)) return failed("[MacFile::initMacFile]Creating mac dir", lastError());
  }
  P2P::System::ConfigurationHeap empty;
  if (empty.open() != 0 || ConfigurationFile::writeFile(file, empty, false) != 0)
    return failed("[MacFile::initMacFile]Creating mac file", lastError());
  result = ConfigurationFile::readFile(file, *heap, &failure);
  if (result != ConfigurationFile::READ_OK) {
    const int error =
        result == ConfigurationFile::READ_MISSING ? ENOENT : (failure.error != 0 ? failure.error : EINVAL);
    return failed("[MacFile::initMacFile]reopen mac file", error);
  }
  return ErrorCode(0, 0);
}

}  // namespace NetServer
}  // namespace P2P
