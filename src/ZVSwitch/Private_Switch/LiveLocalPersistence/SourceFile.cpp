#include "Private_Switch/LiveLocalPersistence/SourceFile.h"

#include <ace/Log_Msg.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "Private_System/ConfigurationFile.h"
#include "Private_System/ConfigurationHeap.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::System::ErrorCode;

namespace {

const int kSectionTableSize = 64;

ErrorCode systemError(int error) { return ErrorCode(ErrorCode::TYPE_ACE, error); }

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads path onto heap: 0, or the errno of the refusal (ENOENT: no file).
int importFile(P2P::System::ConfigurationHeap& heap, const std::string& path) {
  P2P::System::ConfigurationFile::Failure failure;
  P2P::System::ConfigurationFile::Result result = P2P::System::ConfigurationFile::readFile(path, heap, &failure);
  if (result == P2P::System::ConfigurationFile::READ_OK) return 0;
  if (result == P2P::System::ConfigurationFile::READ_MISSING) return ENOENT;
  return failure.error != 0 ? failure.error : EINVAL;
}

}  // namespace

SourceFile::SourceFile() : heap_(nullptr) {}

SourceFile::~SourceFile() { closeHeap(); }

SourceFile* SourceFile::instance() { return SourceFileSingleton::getInstance(); }

void SourceFile::closeHeap() {
  delete heap_;
  heap_ = nullptr;
}

ErrorCode SourceFile::initSourceFile(const std::wstring& folder) {
  closeHeap();
  P2P::System::ConfigurationHeap* heap = new (std::nothrow) P2P::System::ConfigurationHeap();
  if (heap == nullptr || heap->open(kSectionTableSize) != 0) {
    const int error = heap == nullptr ? ENOMEM : errno;
    delete heap;
    ACE_ERROR((LM_ERROR, "[SourceFile::initSourceFile]Open the SourceFile heap error:%d", error));
    return systemError(error);
  }
  path_ = folder + L"source.ini";
  const std::string path = zv::platform::toUtf8(path_);
  int error = importFile(*heap, path);
  if (error != 0) {
    ACE_ERROR((LM_ERROR, "[SourceFile::initSourceFile]No related source file, error:%d", error));
    if (error != ENOENT) {
      // A file that is there but does not read stays untouched: emptying it
      // would lose what its operator wrote.
      delete heap;
      errno = error;
      ACE_ERROR((LM_ERROR, " %p | error code : %i \n", "[SourceFile::initSourceFile]reopen source file", error));
      return systemError(error);
    }
    const std::string dir = zv::platform::toUtf8(folder);
    if (!isFolder(dir) && ::mkdir(dir.c_str(), 0700) != 0) {
      error = errno;
      delete heap;
      ACE_ERROR((LM_ERROR, "[SourceFile::initSourceFile]Creating source dir, error:%d", error));
      return systemError(error);
    }
    // O_EXCL: a file that appeared meanwhile is read, never emptied.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      error = errno;
      delete heap;
      ACE_ERROR((LM_ERROR, " %p | error code : %i \n", "[SourceFile::initSourceFile]Creating source file", error));
      return systemError(error);
    }
    if (fd >= 0) ::close(fd);
    error = importFile(*heap, path);
    if (error != 0) {
      delete heap;
      errno = error;
      ACE_ERROR((LM_ERROR, " %p | error code : %i \n", "[SourceFile::initSourceFile]reopen source file", error));
      return systemError(error);
    }
  }
  heap_ = heap;
  return ErrorCode(0, 0);
}

ErrorCode SourceFile::saveSourceFile() { return ErrorCode(0, 0); }

}  // namespace Switch
}  // namespace P2P
