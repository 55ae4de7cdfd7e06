/*
 * Configures, starts and stops the distribution engine and answers its settings to other threads.
 * ini reads the settings once, creates and starts the seeding object, then the relay, and last the
 * helpers that only some node types need; fini stops the helpers first and leaves the two objects
 * allocated until the destructor. Many branches hang on the node's type bits, which initParameter
 * itself may extend, so it must run before the steps that ask for the type. Folder names, address
 * lists and object creation are guarded by lock_, while the objects' own init calls run outside
 * it.
 */
#include "Private_Switch/DistControl/DistController.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <atomic>
#include <cstdio>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/BufferLRUManager.h"
#include "Private_Switch/DistControl/DistPaths.h"
#include "Private_Switch/DistControl/HttpDownloadHandler.h"
#include "Private_Switch/DistControl/MultiCDSDownload.h"
#include "Private_Switch/DistControl/MultiCDSUpload.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistControl/WinNamedPipe.h"
#include "Private_Switch/DistControl/ZvVodFileCache.h"
#include "Private_Switch/DistRelay/DistRelay.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_System/Configuration.h"
#include "Private_System/ConfigurationSection.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/SystemInfo.h"
#include "Private_Util/ZVApp.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::NodeInformation;
using P2P::Network::NetworkUtil;

namespace {
// Kept outside the class so that tests can force a result or read the counts without a controller
// existing; atomic because the tests and ini may run on different threads.
std::atomic<int> g_iniResult{0};
std::atomic<bool> g_lastFlag{false};
std::atomic<int> g_iniCalls{0};
std::atomic<int> g_finiCalls{0};
std::atomic<unsigned int> g_physicalMB{0};

const uint16_t kMaxU16 = 0xffff;
// Measured with utf16Length, not in stored bytes: the tag is kept as UTF-8, so its byte count can
// be larger than this.
const size_t kMaxSyncTagUnits = 900;

// The named pipe that ini hands to the HTTP download handler; the handler
// does not own it, so it lives here until fini has stopped the handler.
WinNamedPipe* g_pipe = nullptr;

// Flushed at once, so the line shows even when stdout is buffered into a pipe or file.
void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

using P2P::System::openSection;
using P2P::System::settingsHeap;

// False when the key cannot be read as an integer. Callers share one variable between keys, so
// after false they must give it a value themselves before using it.
bool readInt(ACE_Configuration_Heap* heap, const ACE_Configuration_Section_Key& key, const char* name, u_int& out) {
  return heap->get_integer_value(key, name, out) == 0;
}

// Empty when missing.
std::wstring readText(ACE_Configuration_Heap* heap, const ACE_Configuration_Section_Key& key, const char* name) {
  ACE_TString value;
  if (heap->get_string_value(key, name, value) != 0) return std::wstring();
  return zv::platform::fromUtf8(value.c_str(), value.length());
}

// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
uint16_t clampU16(u_int value) { return value > kMaxU16 ? kMaxU16 : static_cast<uint16_t>(value); }

// A CDS or SIS node is one for the RSs it knows: it must know some, and
// towards them it counts as open (no firewall, NAT type 2).
int addServerBit(unsigned char bit, const char* noRS) {
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  NodeInformation* node = NodeInformation::instance();
  std::vector<P2P::Network::Proto_Addr> rs;
  if (net != nullptr) net->getRsRdcManager()->getAllRS(true, rs);
  // Checked before the node is touched, so a failure leaves its type, firewall and NAT values as
  // they were.
  if (rs.empty() || node == nullptr) {
    ACE_ERROR((LM_ERROR, "%C", noRS));
    return -1;
  }
  // From here on getType reports the new role; the folder choice in initParameter and the branches
  // of ini, initSeed and fini depend on it.
  node->addTypeMask(bit);
  node->setFirewallValue(rs, 0);
  node->setNATType(rs, 2);
  return 0;
}

// Entries that do not parse are skipped without failing the rest, and what out already holds
// stays, so repeated calls accumulate.
void appendAddrs(const std::string& text, std::vector<P2P::Network::Proto_Addr>& out) {
  for (const std::string& entry : distpaths::splitList(text, ";", "; ")) {
    P2P::Network::Proto_Addr addr;
    // An entry whose ip part does not parse leaves ip 0: no CDS there.
    if (addr.setAddr(entry.c_str()) == 0 && addr.getIntIP() != 0) out.push_back(addr);
  }
}
}  // namespace

void testing::setDistIniResult(int result) { g_iniResult = result; }
bool testing::lastDistIniFlag() { return g_lastFlag.load(); }
int testing::distIniCalls() { return g_iniCalls.load(); }
int testing::distFiniCalls() { return g_finiCalls.load(); }
void testing::setPhysicalMemoryMB(unsigned int mb) { g_physicalMB = mb; }
void testing::setMaxConnNode(uint16_t count) {
  DistController* dist = DistController::instance();
  if (dist != nullptr) dist->maxConnNode_ = count;
}
void testing::setSaveToDir(const std::string& uuid, const std::wstring& dir) {
  DistController* dist = DistController::instance();
  if (dist == nullptr) return;
  // saveToMap_ is shared with running operations, so even this test hook has to take the
  // controller lock.
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(dist->lock_);
  if (dir.empty()) {
    dist->saveToMap_.erase(uuid);
  } else {
    dist->saveToMap_[uuid] = dir;
  }
}

// The values here are what stays in force when the "Dist" section cannot be opened: disc writing
// is allowed, and both limits are 0 rather than the defaults initParameter would choose.
DistController::DistController()
    : seed_(nullptr),
      relay_(nullptr),
      relayStarted_(false),
      maxConnNode_(0),
      maxUploadTask_(0),
      paramsRead_(false),
      vodCacheInited_(false),
      backupExpired_(false),
      writeDisc_(true),
      stopped_(false),
      testCDS_(false),
      testPV_(false),
      md5Digest_(nullptr),
      sha1Digest_(nullptr) {}

DistController::~DistController() {
  // Only when there is something to destroy: at exit the security manager
  // may be gone already, and asking for it would make another.
  P2P::SecurityAPI::SecurityManager* security =
      md5Digest_ != nullptr || sha1Digest_ != nullptr ? P2P::SecurityAPI::SecurityManager::instance() : nullptr;
  if (security != nullptr) {
    security->destroyDigitalDigest(md5Digest_);
    security->destroyDigitalDigest(sha1Digest_);
  }
  md5Digest_ = nullptr;
  sha1Digest_ = nullptr;
  delete relay_;
  relay_ = nullptr;
  delete seed_;
  seed_ = nullptr;
  if (speedThread_.binited()) speedThread_.stop();
  // Still set only when fini did not run for a CDS node after ini made the pipe; fini leaves null
  // here, and deleting null does nothing.
  delete g_pipe;
  g_pipe = nullptr;
}

DistController* DistController::instance() { return DistControllerSingleton::getInstance(); }

// ---- start and stop ----------------------------------------------------

int DistController::initParameter() {
  // Set on entry, so a host that calls initParameter before ini does not have the settings read a
  // second time by ini.
  paramsRead_ = true;
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key dist;
  if (!openSection(heap, "Dist", dist)) {
    ACE_ERROR((LM_ERROR, "[ DistController::initParameter]Can't open Dist section \n"));
    // A missing section is not an error: the start goes on with the constructor's values and
    // without share or seed folders set here.
    return 0;
  }

  u_int value = 0;
  bool isCDS = false;
  if (!readInt(heap, dist, "ISCDS", value)) {
    ACE_ERROR((LM_DEBUG, "ISCDS does not exist\n"));
    value = 0;
  }
  if (value != 0) {
    // A node configured as CDS but knowing no RS must not start, so the failure ends the whole
    // initialisation.
    if (addServerBit(NodeInformation::TYPE_CDS, "[DistController::initParameter]No RS for CDS") != 0) return -1;
    isCDS = true;
  }

  const unsigned int physicalMB = g_physicalMB.load() != 0 ? g_physicalMB.load() : P2P::System::getPhysicalMemory();
  BufferLRUManager* store = BufferLRUManager::instance();

  if (isCDS) {
    if (!readInt(heap, dist, "MAXCONNNODE", value) || value == 0) value = 300;
    // Missing or 0 means 300; any other value is raised to at least 50 and capped at 65535. So 20
    // becomes 50, and 70000 becomes 65535.
    maxConnNode_ = clampU16(value < 50 ? 50 : value);
    if (!readInt(heap, dist, "MAXUPLOADTASK", value) || value == 0) value = 200;
    maxUploadTask_ = clampU16(value < 50 ? 50 : value);

    // In 64 bits: the MB figure shifted to bytes does not fit 32 bits from 4096 MB on.
    uint64_t memoryMB = 0;
    if (!readInt(heap, dist, "CDSMEMORYMB", value)) {
      ACE_ERROR((LM_ERROR,
                 "CDSMEMORYMB does not exist in Dist section, suggest value:50~1024 in win and 512~2048 in linux."));
      say("CDSMEMORYMB does not exist in Dist section, suggest 50~1024 in windows and 512~2048 in linux!!!\n");
      value = 0;
    }
    // Zero stands for "derive it from the physical memory". The two checks below turn an unusable
    // figure into zero instead of failing, so every path meets at the fallback.
    memoryMB = value;
    if (memoryMB >= 1 && memoryMB < 50) {
      ACE_ERROR((LM_ERROR, "CDSMEMORYMB should be more than 50MB"));
      say("CDSMEMORYMB should be more than 50MB\n");
      memoryMB = 0;
    }
    // With 1024 MB of memory, a configured 1000 gives 1100 > 1024 and is dropped. The sum is in 64
    // bits, so a huge setting cannot wrap around and pass.
    if (memoryMB + 100 > physicalMB) {
      ACE_ERROR((LM_ERROR, "Free left must be 100M or more, configed:%uMB, physical memory:%uMB is not enough",
                 static_cast<unsigned int>(memoryMB), physicalMB));
      say("Free left must be 100M or more, configed:" + std::to_string(memoryMB) +
          " MB, physical memory:" + std::to_string(physicalMB) + " is not enough\n");
      memoryMB = 0;
    }
    // Leaves half the memory free, but no more than 512 MB: 8192 MB gives 8192 - 512 = 7680, and
    // 600 MB gives 600 - 300 = 300.
    if (memoryMB == 0) memoryMB = physicalMB - std::min<unsigned int>(physicalMB / 2, 512);
    say("CDS max channels:" + std::to_string(maxUploadTask_) + ", max nodes:" + std::to_string(maxConnNode_) +
        ", max memory:" + std::to_string(memoryMB) + "MB\n");
    if (store != nullptr) store->setCapacity(memoryMB << 20);
    // Without the key the present value is kept, which on a repeated read is the one from the
    // earlier read.
    if (readInt(heap, dist, "BACKUPEXPIRED", value)) backupExpired_ = value != 0;
  } else {
    // Asked only when ISCDS is off, so one pass through here adds at most one of the two role
    // bits.
    if (!readInt(heap, dist, "ISSIS", value)) {
      ACE_ERROR((LM_DEBUG, "ISSIS does not exist\n"));
      value = 0;
    }
    if (value != 0 && addServerBit(NodeInformation::TYPE_SIS, "[DistController::initParameter]No RS for SIS") != 0)
      return -1;
    if (!readInt(heap, dist, "MAXUPLOADTASK", value)) {
      ACE_ERROR((LM_DEBUG, "MAXUPLOADTASK does not exist\n"));
      value = 0;
    }
    // Zero and missing both become 50, but unlike on a CDS node there is no lower bound: a
    // configured 10 stays 10.
    if (value == 0) {
      ACE_ERROR((LM_DEBUG, "MAXUPLOADTASK is zero\n"));
      value = 50;
    }
    maxUploadTask_ = clampU16(value);
    // Only a very small machine has its buffer store limited here, to 2 MB; otherwise the store
    // keeps the capacity it already has.
    if (physicalMB < 50 && store != nullptr) store->setCapacity(2 * 1024 * 1024);
  }

  // Has to come before readTestSection, which may switch disc writing off again and must have the
  // last word.
  if (readInt(heap, dist, "WRITEDISC", value)) setWriteDisc(value != 0);

  std::wstring workDir = P2P::Util::ZVApp::getWorkingDirectory();
  NetworkUtil::standardizeDir(workDir);
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Both texts are stored below only when their key is not empty, so without clearing, a key
    // removed from the settings would keep its old value after a reload.
    syncCDS_.clear();
    syncSourceTag_.clear();
    // A reload reads RECCDS again: without this its addresses would pile up.
    recCDSAddrs_.clear();
  }
  if (isCDS) {
    std::wstring privateDir = readText(heap, dist, "PRIVATEDIR");
    if (!privateDir.empty()) {
      NetworkUtil::standardizeDir(privateDir);
      // Accepts a single folder level only: the first "/" must also be the last character. "abc/"
      // has it at index 3 of 4 and passes; "a/b/" has it at index 1 and is refused.
      if (privateDir.find(L'/') != privateDir.size() - 1) {
        ACE_ERROR((LM_ERROR, "failed to check private dir:%W, please check the private dir config",
                   privateDir.c_str()));
        return -1;
      }
      ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
      // Must be stored before the temporary folder is chosen further down, because that path is
      // built as share folder, private name, temporary name.
      privateDirName_ = privateDir;
    }
  }

  NodeInformation* node = NodeInformation::instance();
  // Read only now, so that a CDS or SIS bit added above counts. RS, RDC and SIS nodes skip the
  // share and seed folders altogether.
  const unsigned char type = node != nullptr ? node->getType() : 0;
  bool shareConfigured = false;
  if ((type & (NodeInformation::TYPE_RS | NodeInformation::TYPE_RDC | NodeInformation::TYPE_SIS)) == 0) {
    const std::wstring shareText = readText(heap, dist, "SHAREDIR");
    if (!shareText.empty()) {
      std::vector<std::wstring> dirs = distpaths::splitList(shareText, L";", L"; ");
      // Only -1 means that no folder could be used; -2 means that some failed, and the remaining
      // ones are accepted as a valid configuration.
      if (!dirs.empty() && setShareDir(dirs) != -1) shareConfigured = true;
    }
    // Falls back to a folder under the working directory. shareConfigured stays false in that
    // case, which later keeps a CDS node from looking for a numbered temporary folder.
    if (!shareConfigured && setShareDir(std::vector<std::wstring>(1, workDir + L"share/")) == -1) {
      ACE_ERROR((LM_ERROR, "failed to set share dir"));
      return -1;
    }
    SeedDirManager* seedDirs = SeedDirManager::instance();
    if (seedDirs == nullptr) return -1;
    bool seedConfigured = false;
    const std::wstring seedText = readText(heap, dist, "SEEDDIR");
    if (!seedText.empty()) {
      std::vector<std::wstring> dirs = distpaths::splitList(seedText, L"; ", L"; ");
      if (!dirs.empty() && seedDirs->setSeedDir(dirs) != -1) seedConfigured = true;
    }
    // The same fallback as for the share folders, except that failing here ends the initialisation
    // without a message of its own.
    if (!seedConfigured && seedDirs->setSeedDir(std::vector<std::wstring>(1, workDir + L"seed/")) == -1) return -1;
  }

  if (isCDS) {
    if (initTmpDirName(shareConfigured) != 0) return -1;
  } else {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Other nodes always use the fixed name, and only the first share folder gets its temporary
    // folder made here. The private level is checked first because it is the parent.
    tmpDirName_ = L"tmp/";
    if (!shareDirs_.empty()) {
      // The private folder's hidden attribute has no meaning here.
      std::wstring tmp = shareDirs_.front() + privateDirName_;
      if (!privateDirName_.empty()) NetworkUtil::checkDirValid(tmp.c_str());
      tmp += tmpDirName_;
      NetworkUtil::checkDirValid(tmp.c_str());
    }
  }

  const std::wstring syncCDS = readText(heap, dist, "SYNCCDS");
  if (!syncCDS.empty()) {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    // Kept as text and parsed anew by each getSyncCDSAddr call, whereas the RECCDS list below is
    // parsed once and stored as addresses.
    syncCDS_ = syncCDS;
  }
  const std::wstring syncTag = readText(heap, dist, "SYNCSOURCETAG");
  if (!syncTag.empty()) {
    // A tag that is too long is refused rather than cut, and this fails the whole initialisation.
    if (zv::platform::utf16Length(syncTag) > kMaxSyncTagUnits) return -1;
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    syncSourceTag_ = zv::platform::toUtf8(syncTag);
  }
  const std::wstring recCDS = readText(heap, dist, "RECCDS");
  if (!recCDS.empty()) {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    appendAddrs(zv::platform::toUtf8(recCDS), recCDSAddrs_);
  }

  readTestSection();
  return 0;
}

// Under the controller lock throughout: the share folders must not change
// while the numbered folder is chosen in every one of them.
int DistController::initTmpDirName(bool shareConfigured) {
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key dist;
  if (!openSection(heap, "Dist", dist)) return -1;
  std::wstring name = readText(heap, dist, "TMPDIRNAME");
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  // Three cases: no name but configured share folders means finding an unused number; no name with
  // the default share folder means "tmp/"; a given name is used as it stands.
  if (name.empty() && shareConfigured) {
    int n = 1;
    // Tries tmp_1 to tmp_19; n reaches 20 only when none worked. One number must be new in every
    // share folder: if tmp_1 already exists in the second of two, the search moves on to tmp_2 for
    // both.
    for (; n < 20; ++n) {
      bool made = true;
      for (const std::wstring& share : shareDirs_) {
        const std::wstring privateDir = share + privateDirName_;
        NetworkUtil::checkDirValid(privateDir.c_str());
        const std::wstring tmp = privateDir + L"tmp_" + std::to_wstring(n) + L"/";
        // Only a folder made now is ours: one left by another process may be in use.
        if (NetworkUtil::checkDirValid(tmp.c_str()) != 1) {
          made = false;
          break;
        }
      }
      if (made) break;
    }
    if (n == 20) {
      ACE_ERROR((LM_ERROR, "failed to create tmp dir, please remove the un-need tmp dir in share dir"));
      return -1;
    }
    tmpDirName_ = L"tmp_" + std::to_wstring(n) + L"/";
    // Writing the choice back lets the next start find TMPDIRNAME filled and reuse this folder;
    // otherwise each start would take another number.
    heap->set_string_value(dist, "TMPDIRNAME", ACE_TString(zv::platform::toUtf8(tmpDirName_).c_str()));
    P2P::System::Configuration* config = P2P::System::Configuration::instance();
    if (config != nullptr) config->saveToPerference();
    return 0;
  }
  if (name.empty()) {
    name = L"tmp/";
  } else {
    NetworkUtil::standardizeDir(name);
  }
  for (const std::wstring& share : shareDirs_) {
    const std::wstring privateDir = share + privateDirName_;
    // The hidden attribute of the private folder has no meaning here.
    if (!privateDirName_.empty()) NetworkUtil::checkDirValid(privateDir.c_str());
    const std::wstring tmp = privateDir + name;
    // An existing folder is fine here, so only a negative result fails. The numbered search above
    // is stricter and demands 1, because there the name has not yet been claimed.
    if (NetworkUtil::checkDirValid(tmp.c_str()) < 0) {
      ACE_ERROR((LM_ERROR, "failed to check tmp dir:%W, please check the tmp dir config", tmp.c_str()));
      return -1;
    }
  }
  // Assigned only after every share folder passed, so a failure leaves the previous name in force.
  tmpDirName_ = name;
  return 0;
}

void DistController::readTestSection() {
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key test;
  if (!openSection(heap, "Test", test)) return;
  u_int value = 0;
  if (readInt(heap, test, "TESTCDS", value)) {
    // The key's presence is enough, even with value 0, and this overrides WRITEDISC, which was
    // read earlier; the value itself only decides testCDS_.
    writeDisc_ = false;
    testCDS_ = value != 0;
  }
  const std::wstring mtnby = readText(heap, test, "DISTTOMTNBY");
  if (!mtnby.empty()) {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    distToMnby_ = zv::platform::toUtf8(mtnby);
  }
}

int DistController::ini(bool relayFlag) {
  // Recorded before the forced result is looked at, so tests see the flag and the count even when
  // nothing is started.
  g_lastFlag = relayFlag;
  ++g_iniCalls;
  if (g_iniResult.load() != 0) return g_iniResult.load();

  if (!paramsRead_) {
    const int result = initParameter();
    if (result < 0) return result;
  }
  // Must precede initDistRelay, which does nothing while no seeding object exists. The answer 1 on
  // RS and SIS nodes is no failure, hence the test for negative values only.
  if (initSeed(relayFlag) < 0) {
    ACE_ERROR((LM_ERROR, "[DistController.ini]Failed to init seed\n"));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 3258);
    return -1;
  }
  // Kept for the end, because it becomes the result of ini once the remaining steps have
  // succeeded.
  const int relayResult = initDistRelay();
  if (relayResult < 0) {
    ACE_ERROR((LM_ERROR, "[DistController.ini]Failed to init dist relay\n"));
    P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 3259);
    return -1;
  }
  NodeInformation* node = NodeInformation::instance();
  const unsigned char type = node != nullptr ? node->getType() : 0;
  if ((type & NodeInformation::TYPE_CDS) != 0) {
    HttpDownloadHandler* handler = HttpDownloadHandler::instance();
    if (handler != nullptr) {
      // A second ini without fini in between reuses the pipe the handler already has, instead of
      // leaking it.
      if (g_pipe == nullptr) g_pipe = new WinNamedPipe();
      handler->init(g_pipe);
    }
  }
  // Relays, CDS nodes and portals do without this cache; for all others a cache that cannot be
  // initialised makes the whole start fail.
  if (!relayFlag && (type & (NodeInformation::TYPE_CDS | NodeInformation::TYPE_PORTAL)) == 0) {
    ZvVodFileCache* cache = ZvVodFileCache::instance();
    if (cache == nullptr || cache->init() < 0) {
      ACE_ERROR((LM_ERROR, "[DistController.ini]Failed to init ZvVodFileCache"));
      P2P::System::ErrorCode::setLastErrorCode(P2P::System::ErrorCode::TYPE_NETWORK, 3268);
      return -1;
    }
    vodCacheInited_ = true;
  }
  // The maintainer test table ("config/srttptest.txt") is read here once
  // its reader exists.
  return relayResult;
}

int DistController::initSeed(bool relayFlag) {
  NodeInformation* node = NodeInformation::instance();
  const unsigned char type = node != nullptr ? node->getType() : 0;
  if ((type & (NodeInformation::TYPE_RS | NodeInformation::TYPE_SIS)) != 0) return 1;
  DistSeed* seed = nullptr;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (seed_ == nullptr) seed_ = new DistSeed();
    // Only created here, not started; that is left to initDistRelay. It exists before the seeding
    // object's init runs, so getDistRelay already answers it during that call.
    if (((type & NodeInformation::TYPE_CDS) != 0 || relayFlag) && relay_ == nullptr) relay_ = new DistRelay();
    seed = seed_;
  }
  return seed->init(relayFlag);
}

int DistController::initDistRelay() {
  NodeInformation* node = NodeInformation::instance();
  const unsigned char type = node != nullptr ? node->getType() : 0;
  if ((type & (NodeInformation::TYPE_RS | NodeInformation::TYPE_SIS)) != 0) return 1;
  DistRelay* relay = nullptr;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    if (relayStarted_ || seed_ == nullptr) return 1;
    if (relay_ == nullptr) relay_ = new DistRelay();
    // Set under the lock before init is called, so of two threads arriving together only one
    // starts the relay. Nothing clears it, neither a failed init nor fini, so a controller calls
    // the relay's init at most once.
    relayStarted_ = true;
    relay = relay_;
  }
  return relay->init();
}

int DistController::fini() {
  ++g_finiCalls;
  NodeInformation* node = NodeInformation::instance();
  const unsigned char type = node != nullptr ? node->getType() : 0;
  if ((type & NodeInformation::TYPE_CDS) != 0) {
    HttpDownloadHandler* handler = HttpDownloadHandler::instance();
    // The handler uses the pipe without owning it, so it has to be stopped before the pipe is
    // deleted.
    if (handler != nullptr) handler->fini();
    delete g_pipe;
    g_pipe = nullptr;
  }
  MultiCDSDownload* download = MultiCDSDownload::instance();
  if (download != nullptr) download->fini();
  MultiCDSUpload* upload = MultiCDSUpload::instance();
  if (upload != nullptr) upload->fini();
  // Stopped after the transfers and before the seeding object, and not deleted: pointers handed
  // out by getDistRelay and getSeed stay valid until the destructor.
  if (relay_ != nullptr) relay_->fini();
  if (seed_ != nullptr) seed_->fini();
  P2P::SecurityAPI::SecurityManager* security = P2P::SecurityAPI::SecurityManager::instance();
  {
    // Each digest has its own lock because hashing may be running on another thread; the object
    // must not be destroyed in the middle of it.
    ACE_Guard<ACE_Thread_Mutex> guard(md5Lock_);
    if (security != nullptr) security->destroyDigitalDigest(md5Digest_);
    md5Digest_ = nullptr;
  }
  {
    ACE_Guard<ACE_Thread_Mutex> guard(sha1Lock_);
    if (security != nullptr) security->destroyDigitalDigest(sha1Digest_);
    sha1Digest_ = nullptr;
  }
  // From now on addRootNotifyCDSAddr still records addresses but no longer brings up a relay.
  stopped_ = true;
  return 0;
}

// ---- settings and small accessors ---------------------------------------

bool DistController::testPV() {
  // Only a positive answer is remembered. While the key is missing, each call looks at the
  // settings again, so a key added later is still noticed.
  if (testPV_) return true;
  ACE_Configuration_Heap* heap = settingsHeap();
  ACE_Configuration_Section_Key test;
  u_int value = 0;
  if (!openSection(heap, "Test", test) || !readInt(heap, test, "PVDOWNLOAD", value)) return false;
  testPV_ = true;
  return true;
}

std::string DistController::getDistToMnby() const {
  // The returned copy is made while the lock is held, so a caller never sees a text that another
  // thread is halfway through replacing.
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return distToMnby_;
}

std::string DistController::getNUName() const {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return nuName_;
}

void DistController::setNUName(const std::string& name) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  nuName_ = name;
}

std::string DistController::getSyncDistTag() {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  return syncSourceTag_;
}

void DistController::getSyncCDSAddr(std::vector<P2P::Network::Proto_Addr>& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  appendAddrs(zv::platform::toUtf8(syncCDS_), out);
}

void DistController::getRecCDSAddr(std::vector<P2P::Network::Proto_Addr>& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  out.insert(out.end(), recCDSAddrs_.begin(), recCDSAddrs_.end());
}

void DistController::getRootNotifyCDSAddr(std::set<P2P::Network::Proto_Addr>& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  out = rootNotifyCDSAddrs_;
}

void DistController::addRootNotifyCDSAddr(const P2P::Network::Proto_Addr& addr) {
  bool start = false;
  {
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
    rootNotifyCDSAddrs_.insert(addr);
    // Decided under the lock, together with the insertion, so that the pointer and the stop flag
    // are read consistently with other threads' changes to the pointer.
    start = relay_ == nullptr && !stopped_;
  }
  // Called after the guard's scope on purpose: the lock is re-entrant, so from inside it would
  // stay held during the relay's init. Two threads may both get here, and relayStarted_ lets one
  // through. Before ini there is no seeding object, so the call returns 1 and the address simply
  // waits in the set.
  if (start) initDistRelay();
}

void DistController::getTmpDirName(std::wstring& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  out = tmpDirName_;
}

void DistController::getPrivateDirName(std::wstring& out) {
  ACE_Guard<ACE_Recursive_Thread_Mutex> guard(lock_);
  out = privateDirName_;
}

void DistController::reloadConfig() {
  // Only passes the request on; without switch services it is silently dropped, and no field of
  // this class is changed here.
  SwitchServices* controller = switchServices();
  if (controller != nullptr) controller->reloadConfig();
}

void DistController::insertCDSSpeedTestLink(P2P::Network::P2PLink* link) {
  // Started on the first link rather than in ini, so a node that never tests a link has no such
  // thread; the destructor makes the same check before stopping it.
  if (!speedThread_.binited()) speedThread_.init();
  speedThread_.insertLink(link);
}

int DistController::iniAgentSeedLock(const std::wstring&) { return 0; }

}  // namespace Switch
}  // namespace P2P
