#include "Private_Util/ZVApp.h"

#include <cstdlib>
#include <cstring>

namespace P2P {
namespace Util {

namespace {
const char kVersion[] = "2.0.1.29";
const char kLabel[] = "server2_0_1_29";
}  // namespace

std::wstring ZVApp::m_strWorkingPath = L"./";
bool ZVApp::m_console = false;
bool ZVApp::m_inited = false;

std::wstring ZVApp::getWorkingDirectory() { return m_strWorkingPath; }

void ZVApp::setWorkingDirectory(const wchar_t* path) { m_strWorkingPath = path != nullptr ? path : L""; }

void ZVApp::setConsole(bool console) { m_console = console; }
bool ZVApp::getConsole() { return m_console; }

void ZVApp::setAllModuleInited(bool inited) { m_inited = inited; }
bool ZVApp::checkInit() { return m_inited; }

std::string ZVApp::getP2PCoreStrVersion() { return kVersion; }
const char* ZVApp::getP2PCoreLabel() { return kLabel; }

unsigned int ZVApp::getP2PCoreVersion(const char* version) {
  if (version == nullptr || std::strlen(version) >= 256) return 0;
  unsigned int result = 0;
  bool first = true;
  const char* p = version;
  while (true) {
    const char* dot = std::strchr(p, '.');
    std::string part = dot != nullptr ? std::string(p, static_cast<size_t>(dot - p)) : std::string(p);
    if (!first) result <<= 8;
    result += static_cast<unsigned int>(std::atoi(part.c_str())) & 0xFFu;
    first = false;
    if (dot == nullptr) break;
    p = dot + 1;
  }
  return result;
}

unsigned int ZVApp::getP2PCoreVersion() { return getP2PCoreVersion(kVersion); }

}  // namespace Util
}  // namespace P2P
