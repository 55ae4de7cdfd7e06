#ifndef ZV_TESTS_SOURCEPOINTNODE_H
#define ZV_TESTS_SOURCEPOINTNODE_H

// A node whose switch controller runs (settings, timer, the source-point
// pool, a local source store) without the network, in its own working
// folder, with file sources the test adds; and source-point parts that
// count their starts and stops, built in place of the file parts. Header only.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/SourceController/FloodSPConnectionBase.h"
#include "Private_Switch/SourceController/FloodSPDataDownload.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/DistUpload.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleCapture.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"
#include "platform/Utf.h"

namespace zvtest {

// A file source of uuid: length bytes in pieces of step.
inline P2P::Network::Source fileSource(const std::string& uuid, uint64_t length, uint32_t step) {
  P2P::Network::Source source;
  source.setUUID(uuid);
  source.setStep(step);
  source.setOriginalLen(length);
  source.setFileName(L"data.bin", true);
  return source;
}

struct SourcePointNode {
  explicit SourcePointNode(unsigned char typeBits = 0) {
    setenv("ZV_KEY_DIR", dir.file("keys").c_str(), 1);
    setenv("ZV_DUMP_DIR", dir.path().c_str(), 1);
    ::mkdir(dir.file("config").c_str(), 0700);
    writeFile(dir.file("config/config.ini"), section("Switch") + dword("MODEOFSOURCE", 2));
    std::wstring w = zv::platform::fromUtf8(dir.path() + "/");
    started = P2P::Util::ZVApp::startApp(w.c_str(), nullptr, nullptr, P2P::Util::START_AS_CONFIGED, nullptr, 0) == 0;
    P2P::Network::NodeInformation::instance()->addTypeMask(typeBits);
    if (started) switchUp = P2P::Switch::SwitchController::instance()->ini() == 0;
    // One share folder, where downloads lie, and one seed folder.
    ::mkdir(share().c_str(), 0755);
    ::mkdir(seeds().c_str(), 0755);
    P2P::Switch::DistController* dc = P2P::Switch::DistController::instance();
    foldersUp = dc->initParameter() == 0 && dc->setShareDir({zv::platform::fromUtf8(share())}) == 0 &&
                P2P::Switch::SeedDirManager::instance()->setSeedDir({zv::platform::fromUtf8(seeds())}) == 0;
  }
  std::string share() const { return dir.file("share/"); }
  std::string seeds() const { return dir.file("seed/"); }
  // Where a client's download of uuid lies.
  std::string downloadDir(const std::string& uuid) const {
    std::wstring tmp;
    P2P::Switch::DistController::instance()->getTmpDirName(tmp);
    return share() + zv::platform::toUtf8(tmp) + "PV/" + uuid + "/";
  }
  ~SourcePointNode() {
    P2P::Switch::FloodSPManager::setPartsBuilder(nullptr);
    if (switchUp) P2P::Switch::SwitchController::instance()->fini();
    if (started) P2P::Util::ZVApp::stopApp();
    P2P::Network::CommandFactory::destroyFactory();
  }
  // Makes source known to the switch's store.
  bool add(const P2P::Network::Source& source) {
    P2P::Network::Source copy(source);
    return P2P::Switch::SwitchController::instance()->addSource(&copy) >= 0;
  }

  TempDir dir;
  bool started = false;
  bool switchUp = false;
  bool foldersUp = false;
};

// Starts and stops of the index and data-download parts, as
// "index start", "download stop"... Any thread.
struct PartCounts {
  std::mutex lock;
  std::vector<std::string> calls;
  void add(const std::string& call) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(call);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
};

class CountingIndexDownload : public P2P::Switch::FloodSPIndexDownload {
 public:
  explicit CountingIndexDownload(PartCounts& counts) : counts_(counts) {}
  int start() override {
    counts_.add("index start");
    return 0;
  }
  int stop() override {
    counts_.add("index stop");
    return 0;
  }
  void addFetchableRange(const P2P::Network::IndexTandem&, uint64_t) override {}
  bool updatePeerPI(const std::string&, P2P::Switch::TandemSet&) override { return false; }
  void getDedicatedPeerPI(P2P::Switch::TandemSet&) override {}
  void chooseNextIndexes(uint64_t&, uint64_t, uint64_t, uint32_t, uint64_t, uint64_t, const P2P::Switch::TandemSet&,
                         uint64_t, std::vector<uint64_t>&) override {}
  bool takeFetchableSet(P2P::Switch::TandemSet&) override { return false; }

 private:
  PartCounts& counts_;
};

class CountingDataDownload : public P2P::Switch::FloodSPDataDownload {
 public:
  explicit CountingDataDownload(PartCounts& counts) : counts_(counts) {}
  int start() override {
    counts_.add("download start");
    return 0;
  }
  int stop() override {
    counts_.add("download stop");
    return 0;
  }

 private:
  PartCounts& counts_;
};

// A connection part whose tick waits while the gate is shut.
class GatedConnection : public P2P::Switch::FloodSPConnectionBase {
 public:
  void onDataLinkLost(uint32_t, uint32_t, uint32_t, P2P::Network::NodeInformation*) override {}
  void onCmdLinkLost(const std::string&) override {}
  int tick() override {
    std::unique_lock<std::mutex> g(lock);
    ++ticks;
    waiting = true;
    cond.notify_all();
    cond.wait(g, [this] { return open; });
    waiting = false;
    return 0;
  }
  void openGate() {
    std::lock_guard<std::mutex> g(lock);
    open = true;
    cond.notify_all();
  }
  std::mutex lock;
  std::condition_variable cond;
  bool open = true;
  bool waiting = false;
  int ticks = 0;
};

// What the counting builder put in and saw. Set before source points are built.
struct CountingBuild {
  PartCounts counts;
  std::atomic<int> builds{0};
  std::atomic<uint32_t> lastStep{0};
  std::atomic<int> lastRole{-1};
  std::atomic<int> lastPlayValue{-1};
  // The connection part to build, handed over (null: the default one).
  std::function<P2P::Switch::FloodSPConnectionBase*()> connection;
  // Keep the file buffer (DistFileBuffer); else no buffer part at all.
  bool fileBuffer = false;
  // Runs first in every build (a test may hold the start thread here).
  std::function<void(const std::string& uuid)> onBuild;
};

inline CountingBuild*& countingBuild() {
  static CountingBuild* build = nullptr;
  return build;
}

// The default parts, with the counting index and data-download parts.
inline int buildCountingParts(P2P::Switch::FloodSourcePoint* sp, const P2P::Switch::FloodSPConfig& config,
                              P2P::Switch::FloodSPParts& out) {
  CountingBuild* build = countingBuild();
  if (build->onBuild) build->onBuild(config.uuid);
  if (P2P::Switch::FloodSPManager::buildDefaultParts(sp, config, out) < 0) return -1;
  if (!build->fileBuffer) {
    out.openBuffer = nullptr;
    out.flushBuffer = nullptr;
    out.stopBuffer = nullptr;
    out.bufferRole = nullptr;
    out.buffer.reset();
  }
  ++build->builds;
  build->lastStep = config.step;
  build->lastRole = config.roleCode;
  build->lastPlayValue = config.playValue;
  out.indexDownload.reset(new CountingIndexDownload(build->counts));
  out.dataDownload.reset(new CountingDataDownload(build->counts));
  P2P::Switch::FloodSPConnectionBase* connection = build->connection ? build->connection() : nullptr;
  if (connection != nullptr) out.connection.reset(connection);
  return 0;
}

inline void useCountingParts(CountingBuild& build) {
  countingBuild() = &build;
  P2P::Switch::FloodSPManager::setPartsBuilder(&buildCountingParts);
}

}  // namespace zvtest

#endif
