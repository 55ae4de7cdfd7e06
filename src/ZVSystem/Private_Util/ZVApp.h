#ifndef ZV_UTIL_ZVAPP_H
#define ZV_UTIL_ZVAPP_H

#include <string>

namespace P2P {
namespace Util {

// The core's static application object. The process-wide values below are
// readable from the first moment, before the application object is started.
// Plain statics without a lock: written during start-up, read afterwards.
class ZVApp {
 public:
  static std::wstring getWorkingDirectory();
  static void setWorkingDirectory(const wchar_t* path);

  static void setConsole(bool console);
  static bool getConsole();

  static void setAllModuleInited(bool inited);
  static bool checkInit();

  // "2.0.1.29"
  static std::string getP2PCoreStrVersion();
  // Source-control label printed beside the version.
  static const char* getP2PCoreLabel();
  // Dotted text to number: each part's low 8 bits, first part most significant.
  // Returns 0 for null or for a text of 256 characters or more.
  static unsigned int getP2PCoreVersion(const char* version);
  static unsigned int getP2PCoreVersion();

  static std::wstring m_strWorkingPath;
  static bool m_console;
  static bool m_inited;
};

}  // namespace Util
}  // namespace P2P

#endif
