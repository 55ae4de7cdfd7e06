#ifndef ZV_SWITCH_DISTCONTROLLER_H
#define ZV_SWITCH_DISTCONTROLLER_H

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/IndexTandem.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/DistControl/CDSNodeBasic.h"
#include "Private_Switch/DistControl/MultiFileStruct.h"
#include "Private_Switch/DistControl/CDSTestSpeedThread.h"
#include "Private_System/P2P_Singleton.h"

class MetaData;
class ProcessState;

namespace P2P {
namespace Network {
class P2PLink;
class Source;
}  // namespace Network
namespace SecurityAPI {
class DigitalDigest;
class PKIKey;
class SessionKey;
}  // namespace SecurityAPI
namespace Switch {

class DistSeed;
class DistRelay;

namespace testing {
// Tests that never read the settings: the CDS node count getMaxConnNode answers.
void setMaxConnNode(uint16_t count);
// Tests of the folder choice: the save-to folder of a package (empty: none).
void setSaveToDir(const std::string& uuid, const std::wstring& dir);
}  // namespace testing

// The distribution engine's hub: its settings (sections "Dist" and "Test"),
// the seeding and relay objects it owns, the working folders and the names of
// every file the engine keeps. initParameter, ini and fini run on the host's
// start and stop thread; the accessors on any thread.
//
// Locks: the controller lock (re-entrant: getters run inside locked
// operations) guards the folders, names, both maps, the address lists and
// texts, and the creation of the two objects. It is released before the
// seeding and relay objects' init run, and it is never held while the seed
// folders' mutex (SeedDirManager) is taken.
class DistController {
 public:
  DistController();
  // Destroys the digest objects, deletes the relay and then the seeding
  // object, stops the speed-test thread when it was started.
  virtual ~DistController();
  static DistController* instance();

  // ---- start and stop -------------------------------------------------

  // Starts the engine; relayFlag is the host's flag of _startCDS (true for a
  // plain relay). Negative on failure (the thread's last error set), else
  // the result of initDistRelay.
  virtual int ini(bool relayFlag);
  // Stops what ini started; the objects stay allocated. Always 0.
  virtual int fini();
  // Reads the settings. 0 (also when "Dist" cannot be opened), or -1.
  virtual int initParameter();

  // Creates the seeding object (and on CDS nodes, or with relayFlag, the
  // relay object) and returns the seeding object's init; 1 on RS and SIS nodes.
  int initSeed(bool relayFlag);
  // Creates the relay object when none exists and returns its init; 1 on RS
  // and SIS nodes, when already started, or when no seeding object exists.
  int initDistRelay();

  // ---- settings and small accessors -----------------------------------

  uint16_t getMaxConnNode() const { return maxConnNode_; }
  uint16_t getMaxUploadTask() const { return maxUploadTask_; }
  bool writeDiscAllowed() const { return writeDisc_; }
  void setWriteDisc(bool allowed) { writeDisc_ = allowed; }
  bool needBackupExpired() const { return backupExpired_; }
  bool testCDS() const { return testCDS_; }
  // True once "Test"/"PVDOWNLOAD" was seen present (the value is not looked at).
  bool testPV();
  std::string getDistToMnby() const;
  std::string getNUName() const;
  void setNUName(const std::string& name);
  std::string getSyncDistTag();
  // Appends the SYNCCDS entries that parse.
  void getSyncCDSAddr(std::vector<P2P::Network::Proto_Addr>& out);
  // Appends the RECCDS addresses.
  void getRecCDSAddr(std::vector<P2P::Network::Proto_Addr>& out);
  // Replaces out with a copy of the root-notified set.
  void getRootNotifyCDSAddr(std::set<P2P::Network::Proto_Addr>& out);
  // Inserts addr; then starts the relay when none exists and fini has not run.
  void addRootNotifyCDSAddr(const P2P::Network::Proto_Addr& addr);

  // Owned by the controller; null before ini and on RS and SIS nodes.
  DistSeed* getSeed() const { return seed_; }
  // Owned by the controller; null until created.
  DistRelay* getDistRelay() const { return relay_; }
  // Tests only: puts a seeding object of the caller's in place (not owned:
  // the caller sets null again before deleting it or before the controller goes).
  void setDistSeed(DistSeed* seed) { seed_ = seed; }
  // Tests only: the same for the relay object.
  void setDistRelay(DistRelay* relay) { relay_ = relay; }

  bool isVodCacheInited() const { return vodCacheInited_; }
  // Serialises the MD5 digest object.
  ACE_Thread_Mutex* getMD5Lock() { return &md5Lock_; }
  void getTmpDirName(std::wstring& out);
  void getPrivateDirName(std::wstring& out);
  // The switch controller's reloadConfig.
  void reloadConfig();
  // Starts the speed-test thread when not running and hands it the link
  // (the caller keeps its reference).
  void insertCDSSpeedTestLink(P2P::Network::P2PLink* link);
  // Nothing; 0.
  int iniAgentSeedLock(const std::wstring& text);

  // ---- file names (static, no lock) -----------------------------------
  // folder ends in "/"; uuid is narrow and is widened as UTF-8.

  static std::wstring getZvdataFileName(const std::wstring& folder, const std::string& uuid);
  static std::wstring getSeedFileName(const std::wstring& folder, const std::string& uuid);
  static std::wstring getMetFileName(const std::wstring& folder, const std::string& uuid);
  static std::wstring getImFileName(const std::wstring& folder, const std::string& uuid);
  // folder "zvlink/" uuid ".zvlink"; creates the "zvlink/" folder (one level).
  static std::wstring getZvlinkFileName(const std::wstring& folder, const std::string& uuid);
  // folder, the source's uuid, "/", its file name: where a finished
  // single-file download goes. Empty (logged) when the file name is not one
  // plain name (empty, ".", "..", holding a separator or a drive prefix):
  // callers treat the empty path as failure.
  static std::wstring getMoveToName(const std::wstring& folder, const P2P::Network::Source& source);
  // One plain file name: not empty, not "." or "..", no separator, no drive prefix.
  static bool isPlainFileName(const std::wstring& name);
  // folder uuid "_" n ".zvslice", n the 10 MiB slice of the 1-based position.
  static std::wstring getZVSliceName(const std::string& uuid, uint64_t position, const std::wstring& folder);
  // Appends the slice files that cover a file of length bytes.
  static void getAllZVSliceName(const std::string& uuid, bool mediaPlay, uint64_t length, uint32_t rawMetaLen,
                                const std::wstring& folder, std::vector<std::wstring>& names,
                                std::vector<uint32_t>& offsets, std::vector<int64_t>& lengths);
  // Whether every slice that the held ranges touch exists.
  static bool checkPisZVSlice(const std::string& uuid, bool mediaPlay, const std::set<P2P::Network::IndexTandem>& held,
                              const std::wstring& folder);
  static bool isEncryptedMediaFile(const std::wstring& name);

  // ---- working folders ------------------------------------------------

  // The temporary folder of a package under shareDir: product download
  // (S P T "PV/" uuid "/"), or with relayOrVideo S P T "Relay/" on CDS nodes
  // and S P T "VOD/" elsewhere. With check every level is made to exist. 0,
  // or the negative result of the level that could not be made.
  static int getTmpDir(const std::string& uuid, bool relayOrVideo, const std::wstring& shareDir, bool check,
                       std::wstring& out);
  // folder, the private name, "backup/".
  static std::wstring getBackupDir(const std::wstring& folder);
  // Bytes available to this process and the volume's size. 0, or -1 (logged).
  static int getDiskSpace(const std::wstring& folder, uint64_t& freeBytes, uint64_t& totalBytes);
  // "addr,text,number;..." entries into out until the first bad one (-1).
  // Whether this node carries the CDS bit in its node type.
  static bool isCDSNode();
  static int parseCdsNodeBasic(const std::wstring& text, std::vector<P2P::Network::CDSNodeBasic>& out);
  // Splits at ";" (the last part cut to 40 characters); 0.
  int paserstrtovec(const std::string& text, std::vector<std::string>& out);
  // A whole text file split by paserstrtovec; -1 when empty, unreadable or short.
  int readAgentFile(const std::string& uuid, const std::wstring& path, std::vector<std::string>& out);

  // Replaces the share folders. 0, -1 when every entry failed, -2 when some did.
  int setShareDir(const std::vector<std::wstring>& dirs);
  // The path begins with one of the share folders.
  bool isInShareDir(const std::wstring& path);
  // With need 0 and no found: every share folder (and the uuid's save-to
  // folder). Otherwise the folders that can take need bytes for uuid (may be
  // null), best first; found (may be null) receives the one that already
  // holds the package's data.
  void getAllShareDir(const char* uuid, uint64_t need, std::vector<std::wstring>& out, std::wstring* found);

  // ---- link files and multi-file maps ---------------------------------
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
  // uuid has a member list.
  bool hasMultiFileInfo(const char* uuid);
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
  // The members of uuid's package as its link file at path gives them, each
  // a path: names without a save-to folder lie below folder (the package's
  // own folder, ending in "/"), and a version-1 file's members get offset 0
  // and their size there (-1 when missing). With checkLength every member
  // must be a file of its length. 0; -1 when the link file cannot be read (a
  // damaged one is deleted, as getFileFromZvlink does) or a member differs.
  static int getLinkedMembers(const char* uuid, const std::wstring& path, const std::wstring& folder,
                              bool checkLength, std::wstring& saveTo, std::vector<std::wstring>& names,
                              std::vector<uint32_t>& offsets, std::vector<int64_t>& lengths);
  // Deletes uuid's link file in every share folder that holds one.
  void removeZvLinkFile(const char* uuid);

  // ==== File digests and file encryption (DistControllerDigest.cpp) ====
  // Digests handed around as text are lower-case hexadecimal. The static
  // ones need no started controller and take none of its locks.

  // MD5 of length bytes of data: 0 with out set up afresh holding the 16
  // digest bytes, -1 for empty input, a null out or a digest failure (the
  // reused MD5 object is then destroyed and made anew next time). Takes the
  // MD5 lock.
  int getMD5(const char* data, int length, ACE_Message_Block* out);
  // The same for callers already holding getMD5Lock().
  int getMD50(const char* data, int length, ACE_Message_Block* out);
  // SHA-1 likewise, 20 bytes, under the SHA-1 lock.
  int getSHA(const char* data, int length, ACE_Message_Block* out);

  // SHA-1 text of a whole file, read in 1 MiB blocks: 0, or -1 when the
  // file cannot be opened or hashed.
  static int getFileSha(const std::wstring& path, std::string& out);
  // SHA-1 text of the concatenation of files in list order, read as one
  // data set in pieces of readSize bytes; total gets the summed sizes.
  // Optional: fileCRCs one CRC-32 per file of exactly its bytes, blockCRCs
  // one per piece, state asked before each piece whether the work is still
  // wanted and told the percentage after it. 1; -100 when state said stop;
  // the state's negative answer to a percentage; -1 otherwise (logged).
  // The caller's thread; the state is called from it.
  static int getFileSha(const std::vector<std::wstring>& files, int readSize, std::string& out, uint64_t& total,
                        std::vector<uint32_t>* fileCRCs, ProcessState* state, std::vector<uint32_t>* blockCRCs);

  // The digest check of seed and link files: the last 40 bytes must be the
  // lower-case SHA-1 text of everything before them. 0, or -1 (a file of 40
  // bytes or less, or one that cannot be opened, without a message). The
  // handle form reads from the start, rewinds and leaves the handle open;
  // path only names the file in logs.
  static int checkSHAValid(const std::wstring& path);
  static int checkSHAValid(ACE_HANDLE handle, const std::wstring& path);

  // The media meta data of a media file through the media layer's
  // getMetaData (file, folder): metas filled, rawMeta (may be null) set up
  // afresh with the bytes of "RAWMETA", and the source's attributes "RM"
  // and "IL" set to the lengths of "RAWMETA" and "INDX1". 0; -1 without the
  // media layer or when it has no meta data.
  static int getMetaInfoInterface(const std::wstring& folder, const std::wstring& file, P2P::Network::Source& source,
                                  ACE_Message_Block* rawMeta, std::vector<MetaData>& metas, bool flag);

  // The SHA-1 text of the session key wrapped for pki (1024 bytes at most)
  // followed by text and its terminating zero; encryLength gets the
  // encrypted length of length plain bytes in units of blockSize. The first
  // text is not used. 0, or -1. Takes the SHA-1 lock.
  int getEncryFileSha(const char* unused, const char* text, std::string& out, uint64_t length,
                      uint64_t& encryLength, P2P::SecurityAPI::SessionKey* key, int blockSize,
                      P2P::SecurityAPI::PKIKey* pki);
  // Each value, 4 bytes little-endian, encrypted on its own as one message
  // and appended to out, which is set up afresh with room for 20 bytes per
  // value. 0 (an empty list gives an empty block), or -1.
  static int encryCRCVector(const std::vector<uint32_t>& crcs, ACE_Message_Block* out,
                            P2P::SecurityAPI::SessionKey* key);
  // Writes the encrypted media file (".zvm") of srcFile to outFile: the raw
  // meta M, the data encrypted in units of blockSize, the index I, as the
  // media layer's meta data gives M and I. The source's encrypted uuid is set
  // to the SHA-1 text of the raw meta followed by the encrypted bytes (also
  // returned in uuid), its encrypted file length to the output length E
  // (also in length). An existing outFile is replaced. One buffer of the
  // block size, whatever the file's size. 0, or -1 (logged). The caller's
  // thread (a pool thread: it reads and writes the whole file).
  static int encryFile(const std::wstring& folder, const std::wstring& srcFile, const std::wstring& outFile,
                       P2P::SecurityAPI::SessionKey* key, uint32_t blockSize, uint64_t& length,
                       P2P::Network::Source& source, std::string& uuid);

  // Whether the source's meta file (uuid ".zvmet") is in its seed folder.
  bool isZVMetFileExisted(P2P::Network::Source& source);
  // Writes the meta file of a source whose data is all here (a product
  // seed) into its seed folder, through DistMetaFile::write with rangeHint
  // and metaBlocks. 1 when the file exists already (left as it is); -1 for
  // an invalid source or a file that cannot be created or written (a
  // half-written one is removed); else the writer's result.
  int makeZVMetFileForPVSeed(P2P::Network::Source& source, uint32_t rangeHint, ACE_Message_Block* metaBlocks);
  // ==== end of file digests and file encryption ====

  // ---- maintainer speed-test records ----------------------------------

  // One entry of the maintainer test table.
  struct MtnbyTestEntry {
    MtnbyTestEntry() : number(0) {}
    std::string name;
    uint32_t number;
  };

 private:
  DistController(const DistController&) = delete;
  DistController& operator=(const DistController&) = delete;
  friend void testing::setMaxConnNode(uint16_t count);
  friend void testing::setSaveToDir(const std::string& uuid, const std::wstring& dir);

  // Steps of initParameter.
  int initShareAndSeedDirs(const std::wstring& workDir);
  int initTmpDirName(bool shareConfigured);
  void readSyncAndRecCDS();
  void readTestSection();
  void readMtnbyTestFile();

  // Members in the design's order.
  CDSTestSpeedThread speedThread_;
  std::vector<std::wstring> shareDirs_;
  std::map<std::string, std::wstring> saveToMap_;
  std::wstring tmpDirName_;
  std::wstring privateDirName_;
  std::map<std::string, std::vector<MultiFileStruct> > multiFileMap_;
  DistSeed* seed_;
  DistRelay* relay_;
  bool relayStarted_;
  uint16_t maxConnNode_;
  uint16_t maxUploadTask_;
  bool paramsRead_;
  bool vodCacheInited_;
  std::vector<P2P::Network::Proto_Addr> recCDSAddrs_;
  std::set<P2P::Network::Proto_Addr> rootNotifyCDSAddrs_;
  std::wstring syncCDS_;
  std::string syncSourceTag_;
  mutable ACE_Recursive_Thread_Mutex lock_;
  bool backupExpired_;
  bool writeDisc_;
  bool stopped_;
  bool testCDS_;
  bool testPV_;
  std::string nuName_;
  std::map<ACE_INET_Addr, MtnbyTestEntry> mtnbyTestMap_;
  P2P::SecurityAPI::DigitalDigest* md5Digest_;
  P2P::SecurityAPI::DigitalDigest* sha1Digest_;
  ACE_Thread_Mutex md5Lock_;
  ACE_Thread_Mutex sha1Lock_;
  std::string distToMnby_;
};

typedef P2P::System::P2P_Singleton<DistController, ACE_Recursive_Thread_Mutex> DistControllerSingleton;

namespace testing {
// A nonzero value makes ini answer it without starting anything (0 at
// first); the relay flag of ini's last call; calls of ini and fini so far.
void setDistIniResult(int result);
bool lastDistIniFlag();
int distIniCalls();
int distFiniCalls();
// The physical memory in MB that initParameter uses (0: the machine's).
void setPhysicalMemoryMB(unsigned int mb);
// Stands in for the volume figures of getDiskSpace (null: statvfs). The
// probe answers 0 with both figures set, or -1.
typedef int (*DiskSpaceProbe)(const std::string& folder, uint64_t& freeBytes, uint64_t& totalBytes);
void setDiskSpaceProbe(DiskSpaceProbe probe);
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
