#ifndef ZV_PLATFORM_USERDIRS_H
#define ZV_PLATFORM_USERDIRS_H

// Per-user folders in place of the Windows shell folders.

#include <string>

namespace zv {
namespace platform {

// $XDG_CONFIG_HOME, else $HOME/.config. Not created.
std::string userConfigDir();
// $XDG_DATA_HOME, else $HOME/.local/share. Not created.
std::string userDataDir();
// $XDG_RUNTIME_DIR, else /run/user/<uid> when it exists and is ours, else a
// 0700 folder "zv-runtime" created under the data folder. Empty when none can be had.
std::string userRuntimeDir();

// mkdir -p with the given mode for every created level; true when the folder exists afterwards.
bool makeDirs(const std::string& path, unsigned mode = 0700);

// Folder of the running executable, with a trailing '/'; empty when unknown.
std::string executableDir();

}  // namespace platform
}  // namespace zv

#endif
