/*
 * Resolves per-user folders from the environment first, then from the passwd entry or fixed
 * locations. userRuntimeDir is the one lookup that may create folders: as a last resort it builds
 * the data folder with makeDirs and accepts its own subfolder only after ownedPrivateDir agrees.
 * Failures come back as an empty string or false.
 */
#include "platform/UserDirs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {
namespace platform {

namespace {

std::string homeDir() {
  const char* h = std::getenv("HOME");
  if (h != nullptr && *h != '\0') return h;
  struct passwd pw;
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res != nullptr && res->pw_dir)
    return res->pw_dir;
  return "/";
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A relative value is ignored, as if the variable were unset.
  if (v != nullptr && v[0] == '/') return v;
  return fallback;
}

bool ownedPrivateDir(const std::string& path) {
  struct stat st;
  // lstat makes a symbolic link fail the folder test; mode 0700 passes, 0750 does not.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string userConfigDir() { return envOr("XDG_CONFIG_HOME", homeDir() + "/.config"); }

std::string userDataDir() { return envOr("XDG_DATA_HOME", homeDir() + "/.local/share"); }

std::string userRuntimeDir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (v != nullptr && v[0] == '/') return v;
  std::string run = "/run/user/" + std::to_string(getuid());
  struct stat st;
  if (::stat(run.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return run;
  std::string data = userDataDir();
  if (!makeDirs(data, 0700)) return std::string();
  std::string own = data + "/zv-runtime";
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  // Someone else's or a shared folder here is never used.
  return ownedPrivateDir(own) ? own : std::string();
}

bool makeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a", then "/a/b".
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (::mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // EEXIST may have meant a plain file, so the final path is checked.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executableDir() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so p is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return std::string();
  return p.substr(0, slash + 1);
}

}  // namespace platform
}  // namespace zv
