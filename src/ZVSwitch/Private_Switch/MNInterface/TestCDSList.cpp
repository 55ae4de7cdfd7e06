#include "Private_Switch/MNInterface/TestCDSList.h"

#include <dirent.h>

#include "platform/Utf.h"

namespace P2P {
namespace Switch {

namespace {
const wchar_t kSeedEnding[] = L".zvseed";
const size_t kIdLength = 40;

// The id of a test seed's name (characters, not bytes), or empty.
std::string testSeedId(const std::string& utf8) {
  std::wstring name = zv::platform::fromUtf8(utf8);
  const size_t ending = sizeof kSeedEnding / sizeof kSeedEnding[0] - 1;
  size_t at = name.find(kSeedEnding);
  if (at == std::wstring::npos || at + ending != name.size()) return std::string();
  if (name.find(L'_') != kIdLength) return std::string();
  return zv::platform::toUtf8(name.substr(0, kIdLength));
}
}  // namespace

std::vector<std::string> listTestCDSIds(const char* folder) {
  std::vector<std::string> ids;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return ids;
  while (dirent* entry = readdir(dir)) {
    std::string id = testSeedId(entry->d_name);
    if (!id.empty()) ids.push_back(id);
  }
  closedir(dir);
  return ids;
}

}  // namespace Switch
}  // namespace P2P
