#ifndef ZV_SWITCH_DISTCONTROLLER_H
#define ZV_SWITCH_DISTCONTROLLER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Private_Switch/DistControl/MultiFileStruct.h"

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

class DistSeed;

// The distribution engine's hub. For now: the node-type bits of section
// "Dist" and the start and stop the entry points call. Host thread.
class DistController {
 public:
  DistController();
  virtual ~DistController() {}
  static DistController* instance();

  // Started on the transports' arrival; 0 (or the test answer).
  virtual int ini(bool flag);
  virtual int fini();
  // Adds the CDS (0x80) or SIS (0x40) bit from "Dist"/"ISCDS" and
  // "Dist"/"ISSIS"; -1 when such a node knows no root server, else 0.
  virtual int initParameter();
  // "Dist"/"MAXCONNNODE" as initParameter last read it: 0 or missing gives
  // 300, below 50 gives 50. Any thread.
  unsigned int getMaxConnNode() const;

  bool isVodCacheInited() const { return false; }

  // The seeding side; null while there is none (no start makes one yet).
  DistSeed* getDistSeed() const { return distSeed_; }
  // Held, not owned: whoever sets seed keeps it alive and sets null before
  // deleting it. Host thread, before the callers run.
  void setDistSeed(DistSeed* seed) { distSeed_ = seed; }

  // ---- Link files and multi-file maps ----
  // A package of several files is known by its member list (the multi-file
  // map) and the share folder chosen for it (the save-to map), both read and
  // written under the controller lock, which is released before any file is
  // touched; then, once complete on disk, by its link file "zvlink/<uuid>.zvlink"
  // in a share folder. Member names come from packages made elsewhere: a name
  // that could leave the folder it is joined to is refused when registered,
  // and no path outside the data or save-to folder is ever handed out.
  // Callers: the data-file side (register, write the link file), the seeding
  // side and the source-point start (read it). Any thread.

  // Registers uuid's members (names in "/" form) and, when shareDir is given,
  // that folder (made to exist, with its temporary folder) as its save-to
  // folder. -1 for a null uuid, a folder that cannot be had, or a member name
  // that is empty, absolute, starts with a drive prefix or holds a "." or ".."
  // component (logged, nothing registered); else 0.
  int insertMultiFileInfo(const char* uuid, const wchar_t* shareDir, const std::vector<MultiFileStruct>& files);
  // Forgets uuid in both maps.
  void deleteMultiFileInfo(const char* uuid);
  // Appends dataDir + name for each member, with its missing folders below
  // dataDir created, offset 0 and the member's length. 0, -1 (logged), or the
  // folder creation's negative result (the members before it stay appended).
  int readFromMulFileMap(const char* uuid, const wchar_t* dataDir, std::vector<std::wstring>& names,
                         std::vector<uint32_t>& offsets, std::vector<int64_t>& lengths);
  // True when uuid has exactly one member, whose name goes to name.
  bool isOnlyOneFileLinked(const char* uuid, std::wstring& name);
  // True when every member's first component ("/" first, else "\") is one
  // and the same folder, which goes to top.
  bool isSameTopDirLinked(const char* uuid, std::wstring& top);
  // Each member under top keeps the rest of its name from the separator on.
  void removeMulFileTopDirName(const char* uuid, const wchar_t* top);
  // Writes uuid's link file (version 2) into the share folder with the most
  // free space, through "<name>.tmp" renamed over the final name. saveTo and
  // oneFileName may be null; a one-file name counts only for a one-member
  // package and must lie under saveTo like the members. 1 with linkFile set,
  // -1 (logged; no temporary file left, except when the digest's append
  // falls short).
  int creatMulFileLinkFile(const char* uuid, const wchar_t* saveTo, const wchar_t* oneFileName,
                           bool needSHACheckWhenUpload, std::wstring& linkFile);
  // Checks the link file at path (named "<40-character uuid>.zvlink"): -2 for
  // another name, -1 for a bad digest, version or uuid digest; else 0 with
  // uuid set and *needSHACheck (when not null) the file's flag byte.
  static int getLinkSha(const wchar_t* path, std::string& uuid, unsigned char* needSHACheck);
  // Reads uuid's link file at path (versions 1 and 2), appending each member's
  // path, offset (version 2 only) and length (version 1: the file's size on
  // disk, -1 when it cannot be opened); total gets the sum of the lengths that
  // are not negative, saveTo the save-to folder or empty. With checkLength a
  // member whose file is missing or (version 2) of another length fails.
  // 0; on any failure the link file is deleted and the answer is -1.
  static int getFileFromZvlink(const char* uuid, const wchar_t* path, bool checkLength, std::wstring& saveTo,
                               std::vector<std::wstring>& names, std::vector<uint32_t>& offsets,
                               std::vector<int64_t>& lengths, uint64_t& total);
  // Deletes uuid's link file in every share folder that holds one.
  void removeZvLinkFile(const char* uuid);

 private:
  // ---- Stand-ins of the link-file block until the controller's folders,
  // maps and lock arrive; replaced by them. ----
  std::map<std::string, std::wstring> saveToMap_;
  std::map<std::string, std::vector<MultiFileStruct> > multiFileMap_;
  ACE_Recursive_Thread_Mutex lock_;
  std::vector<std::wstring> shareDirs_;

 public:
  void setLinkShareDirsForNow(const std::vector<std::wstring>& dirs) { shareDirs_ = dirs; }

 private:
  DistController(const DistController&) = delete;
  DistController& operator=(const DistController&) = delete;

  DistSeed* distSeed_;
};

typedef P2P::System::P2P_Singleton<DistController, ACE_Recursive_Thread_Mutex> DistControllerSingleton;

namespace testing {
// What ini answers from now on (0 at first); the flag of its last call; calls so far.
void setDistIniResult(int result);
bool lastDistIniFlag();
int distIniCalls();
int distFiniCalls();
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
