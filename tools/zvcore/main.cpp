// Console host of the core: starts the core below the media layer through
// _initP2PCore in its working directory (or, with --fine, through the finer
// entry points in the media layer's order, as a plain relay), runs the
// console menu and stops with _finiP2PCore; with --instance it starts and
// stops the whole core, media layer included, through P2P::P2PInstance.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_NetServer/NetServerEntry.h"
#include "Private_Stream/P2PInstance.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistDownloadFinish.h"
#include "Private_Switch/DistControl/DistDownloadStart.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/MNInterface/MNInterface.h"
#include "Private_Switch/SourceController/DistDataDownload.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "Private_System/Configuration.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "common/FineStart.h"
#include "common/HostArgs.h"
#include "common/PrintLine.h"
#include "common/SourceLinksDump.h"
#include "platform/Clock.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

void usage(const char* prog) {
  std::fprintf(stderr,
               "usage: %s [--workdir DIR] [--role 0-4] [--ip A.B.C.D] [--rs IP:TCP:UDP[;...]] [--fine]\n"
               "          [--instance [--relay-only] [--user NAME] [--password TEXT] [--private-dir DIR]\n"
               "           [--cache-mb N]]\n"
               "          [--add-source SEEDFILE] [--serve UUID] [--download UUID] ...\n"
               "          [test options]\n"
               "       %s [--workdir DIR] --make-seed FILE\n"
               "Once the core runs, in the order given: --add-source makes the source of a seed\n"
               "file known, --serve starts seeding a source held here, --download starts its\n"
               "download from peers.\n"
               "--instance starts the whole core with the media layer in one call, prints\n"
               "\"init result: R\" and \"plain relay: true|false\", and stops it on Q, at the end of\n"
               "the input or on SIGTERM; --relay-only starts no media layer on an ordinary node.\n"
               "Test options:\n"
               "  --firewall F NAT  once the core runs, hold this node's firewall byte F (low\n"
               "                    nibble TCP, high nibble UDP; 1 firewalled, 0 open) and NAT\n"
               "                    type towards its root servers, as detection results are set\n"
               "  --no-digest       with --make-seed: the uuid is not taken from the file's\n"
               "                    digest, so the seed holds none to verify a download with\n"
               "  --pace N          downloads ask at most N pieces every 100 ms\n"
               "  --show-requests   print each piece request a download sends: \"asked UUID I...\"\n"
               "  --hold-finish     a download that passed its check stops between its seed\n"
               "                    file and the move into the share folder: \"finish held: UUID\"\n"
               "  --clock-key MS    console key T moves the core's clock MS milliseconds on\n",
               prog, prog);
}

// The settings the core reads for the node's address and type, written into
// "config/config.ini" before the core starts: the address when given (by
// default only when none is configured), the type keys of the start role.
bool prepareConfig(const std::string& ip, bool ipGiven, int role) {
  ACE_Configuration_Heap* heap = P2P::System::Configuration::getIniConfigHeap(L"./");
  if (heap == nullptr) return false;
  ACE_Configuration_Section_Key network;
  ACE_Configuration_Section_Key dist;
  if (heap->open_section(heap->root_section(), "Network", 1, network) != 0 ||
      heap->open_section(heap->root_section(), "Dist", 1, dist) != 0)
    return false;
  ACE_TString current;
  if (ipGiven || heap->get_string_value(network, "LOCALIP", current) != 0)
    heap->set_string_value(network, "LOCALIP", ACE_TString(ip.c_str()));
  switch (role) {
    case P2P::Util::START_AS_RS:
      heap->set_integer_value(network, "ISROOT", 1);
      heap->set_integer_value(network, "ISROOTDOMAIN", 1);
      break;
    case P2P::Util::START_AS_CDS:
      heap->set_integer_value(dist, "ISCDS", 1);
      break;
    case P2P::Util::START_AS_PORTAL:
      heap->set_integer_value(network, "ISPORTAL", 1);
      break;
    case P2P::Util::START_AS_SIS:
      heap->set_integer_value(dist, "ISSIS", 1);
      break;
    default:
      break;
  }
  return P2P::System::Configuration::saveToConfigIni(L"./")();
}

// Makes the seed of one file in the node's first seed folder, as a package
// (uuid from the file's digest unless told otherwise, the default step), and
// prints where it went.
// Starts only the application object and the distribution controller's
// settings: no network. 0 done, 1 failed, 2 refused.
int makeSeedCommand(const std::string& file, bool fromDigest) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), std::strerror(errno));
    return 2;
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "%s is a folder: a seed is made of one file\n", file.c_str());
    return 2;
  }
  P2P::Util::ZVApp::setWorkingDirectory(L"./");
  if (P2P::Util::ZVApp::startApp(nullptr, nullptr, nullptr, P2P::Util::START_AS_CONFIGED, nullptr, 0) < 0) {
    std::fprintf(stderr, "cannot start the core's application object\n");
    return 1;
  }
  int result = 1;
  std::vector<std::wstring> seedDirs;
  P2P::Switch::DistController* dist = P2P::Switch::DistController::instance();
  if (dist == nullptr || dist->initParameter() < 0) {
    std::fprintf(stderr, "cannot read the distribution settings\n");
  } else {
    P2P::Switch::SeedDirManager::instance()->getAllSeedDir(seedDirs);
  }
  if (!seedDirs.empty()) {
    P2P::Network::Source source;
    source.setAttrEx("tallpack", "1");
    std::wstring seedPath;
    const std::wstring path = zv::platform::fromUtf8(file);
    const int made = P2P::Switch::SeedFile::makeSeed(path, seedDirs[0], seedPath, source, false, fromDigest, nullptr, 0,
                                                     nullptr, 0, true, nullptr, nullptr);
    if (made == 0) {
      // The seed folders are relative to the working folder.
      std::string shown = zv::platform::toUtf8(seedPath);
      char here[4096];
      if (shown.compare(0, 2, "./") == 0 && ::getcwd(here, sizeof here) != nullptr)
        shown = std::string(here) + shown.substr(1);
      zvtools::printLine("seed: " + shown);
      zvtools::printLine("uuid: " + source.getUUID());
      zvtools::printLine("length: " + std::to_string(source.getOriginalLen()));
      result = 0;
    } else {
      std::fprintf(stderr, "makeSeed of %s failed: %d\n", file.c_str(), made);
    }
  } else if (dist != nullptr) {
    std::fprintf(stderr, "no seed folder\n");
  }
  P2P::Util::ZVApp::stopApp();
  return result;
}

// A firewall byte and NAT type given on the command line; set once the core
// runs, as the detection's results are set, towards the root servers it
// knows, and set again whenever the node's own detection or an answer from
// a root server changes them (a loopback node is otherwise found open).
struct FirewallSetting {
  bool given = false;
  unsigned char firewall = 0;
  unsigned char nat = 0;
};

// A whole number of text in [low, high] (decimal, or hexadecimal after "0x").
bool parseNumber(const char* text, long long low, long long high, long long& out) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

// Whether the setting holds now; sets it where it does not. False when no
// root server is known.
bool keepFirewall(const FirewallSetting& setting) {
  std::vector<P2P::Network::Proto_Addr> rs;
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  if (net != nullptr) net->getRsRdcManager()->getAllRS(true, rs);
  P2P::Network::NodeInformation* self = P2P::Network::NodeInformation::instance();
  if (rs.empty() || self == nullptr) return false;
  if (self->getFirewallValue(rs) != setting.firewall) self->setFirewallValue(rs, setting.firewall);
  if (self->getNATType(rs) != setting.nat) self->setNATType(rs, setting.nat);
  return true;
}

// Holds the setting from a thread of its own until stopped.
class FirewallKeeper {
 public:
  explicit FirewallKeeper(const FirewallSetting& setting) : setting_(setting) {}
  ~FirewallKeeper() { stop(); }
  bool start() {
    if (!keepFirewall(setting_)) {
      zvtools::printLine("firewall: no root server known");
      return false;
    }
    zvtools::printLine("firewall " + std::to_string(setting_.firewall) + " " + std::to_string(setting_.nat));
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stopped_) {
        lock.unlock();
        keepFirewall(setting_);
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; });
      }
    });
    return true;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  const FirewallSetting setting_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::thread thread_;
};

// The test options that watch or slow a download.
void showRequest(const std::string& uuid, uint32_t, const std::vector<uint64_t>& indexes) {
  std::string line = "asked " + uuid;
  for (uint64_t i : indexes) line += " " + std::to_string(i);
  zvtools::printLine(line);
}

bool holdFinish(const std::string& uuid) {
  zvtools::printLine("finish held: " + uuid);
  return true;
}

// Console key T: the core's clock moves forward, so a test need not wait
// for the design's time-outs in real time.
struct ClockKey : P2P::Util::ConsoleCmd {
  uint64_t ms = 0;
  void run_cmd(char) override {
    zv::platform::advanceClock(ms);
    zvtools::printLine("clock +" + std::to_string(ms));
  }
};

// One command of the node host, run once the core has started.
struct HostCommand {
  enum Kind { ADD_SOURCE, SERVE, DOWNLOAD } kind;
  std::string value;
};

// The source of a seed file becomes known to the switch, as the exported
// addsource will make it known.
bool addSourceCommand(const std::string& path) {
  P2P::Network::Source source;
  if (P2P::Switch::SeedFile::load(zv::platform::fromUtf8(path), source, false) != 0) {
    zvtools::printLine("add source failed: " + path);
    return false;
  }
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  if (controller == nullptr || controller->addSource(&source) < 0) {
    zvtools::printLine("add source failed: " + source.getUUID());
    return false;
  }
  zvtools::printLine("source added: " + source.getUUID());
  return true;
}

// The start/stop manager starts a source point on a thread of its own:
// waits up to ms for uuid's to run (true) or for its start to end.
bool waitForSourcePoint(const std::string& uuid, int ms) {
  P2P::Switch::DistSPStartStopManager* starter = P2P::Switch::DistSPStartStopManager::instance();
  P2P::Switch::FloodSPManager* sps = P2P::Switch::FloodSPManager::instance();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const int state = starter != nullptr ? starter->getRequestState(uuid.c_str()) : -1;
    P2P::Switch::FloodSPSmartPt handle;
    if (sps != nullptr && sps->getSP(uuid.c_str(), handle) == 0 &&
        handle->getState() == P2P::Switch::FloodSourcePoint::STATE_RUNNING)
      return true;
    if (state != P2P::Switch::DistSPStartStopManager::REQ_QUEUED &&
        state != P2P::Switch::DistSPStartStopManager::REQ_STARTED)
      return false;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A start-seed request of kind 0, as the server roles' request makes one,
// for a source the seeding side holds whole: one whose seed file came since
// the last folder scan is checked first.
bool serveCommand(const std::string& uuid) {
  P2P::Switch::DistController* dist = P2P::Switch::DistController::instance();
  P2P::Switch::DistSeed* seed = dist != nullptr ? dist->getSeed() : nullptr;
  if (seed == nullptr || !seed->isActive()) {
    zvtools::printLine("serve " + uuid + ": no seeding side on this node");
    return false;
  }
  if (!seed->isIntegratedSrc(uuid.c_str())) {
    const int checked = seed->checkSrc(uuid.c_str());
    if (!seed->isIntegratedSrc(uuid.c_str())) {
      zvtools::printLine("serve " + uuid + ": not held here (" + std::to_string(checked) + ")");
      return false;
    }
  }
  const P2P::System::ErrorCode code = seed->receiveStartRequest(uuid.c_str(), 0);
  zvtools::printLine("serve " + uuid + ": " + std::to_string(code.getType()) + "/" +
                     std::to_string(code.getErrorCode()));
  if (!code()) return false;
  const bool running = waitForSourcePoint(uuid, 30000);
  zvtools::printLine("serve " + uuid + (running ? ": serving" : ": start failed"));
  return running;
}

// A task entry and the start of a relay without local data.
bool downloadCommand(const std::string& uuid) {
  P2P::Switch::SwitchController* controller = P2P::Switch::SwitchController::instance();
  P2P::Network::Source source;
  if (controller == nullptr || controller->findSourceInformation(nullptr, uuid.c_str(), false, source, true) != 0 ||
      !source.isValid()) {
    zvtools::printLine("download " + uuid + ": source not known");
    return false;
  }
  if (P2P::Switch::DistDownloadStart::start(source, "zvcore") != 0) {
    zvtools::printLine("download " + uuid + ": refused");
    return false;
  }
  const bool running = waitForSourcePoint(uuid, 30000);
  zvtools::printLine("download " + uuid + (running ? ": started" : ": start failed"));
  return running;
}

void runHostCommands(const std::vector<HostCommand>& commands) {
  for (const HostCommand& c : commands) {
    switch (c.kind) {
      case HostCommand::ADD_SOURCE:
        addSourceCommand(c.value);
        break;
      case HostCommand::SERVE:
        serveCommand(c.value);
        break;
      case HostCommand::DOWNLOAD:
        downloadCommand(c.value);
        break;
    }
  }
}

}  // namespace

// The options of --instance, handed to P2P::P2PInstance::init.
struct InstanceArgs {
  bool on = false;
  bool relayOnly = false;
  std::string user, password, privateDir;
  bool userGiven = false, passwordGiven = false, privateDirGiven = false;
  unsigned int cacheMB = 0;
};

// Starts the whole core in workdir (absolute) as args say and prints the two
// results. 0 when it started.
int startInstance(const std::string& workdir, const char* rs, int role, const InstanceArgs& args) {
  const std::wstring dir = zv::platform::fromUtf8(workdir);
  const std::wstring user = zv::platform::fromUtf8(args.user);
  const std::wstring password = zv::platform::fromUtf8(args.password);
  const std::wstring privateDir = zv::platform::fromUtf8(args.privateDir);
  bool plainRelay = false;
  const int result = P2P::P2PInstance::init(dir.c_str(), args.relayOnly, plainRelay, rs,
                                            args.userGiven ? user.c_str() : nullptr,
                                            args.passwordGiven ? password.c_str() : nullptr,
                                            static_cast<P2P::Util::START_AS_ROLE>(role),
                                            args.privateDirGiven ? privateDir.c_str() : nullptr, args.cacheMB);
  zvtools::printLine("init result: " + std::to_string(result));
  zvtools::printLine(std::string("plain relay: ") + (plainRelay ? "true" : "false"));
  return result;
}

int main(int argc, char** argv) {
  zvtools::HostArgs args;
  bool fine = false;
  InstanceArgs instance;
  FirewallSetting firewall;
  bool noDigest = false;
  ClockKey clockKey;
  std::string seedOf;
  std::vector<HostCommand> commands;
  for (int i = 1; i < argc; ++i) {
    const zvtools::HostArgResult shared = zvtools::takeHostArg(argc, argv, i, args);
    if (shared == zvtools::HOST_ARG_TAKEN) continue;
    if (shared == zvtools::HOST_ARG_BAD) {
      usage(argv[0]);
      return 2;
    }
    if (std::strcmp(argv[i], "--fine") == 0) {
      fine = true;
    } else if (std::strcmp(argv[i], "--instance") == 0) {
      instance.on = true;
    } else if (std::strcmp(argv[i], "--relay-only") == 0) {
      instance.relayOnly = true;
    } else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      instance.user = argv[++i];
      instance.userGiven = true;
    } else if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      instance.password = argv[++i];
      instance.passwordGiven = true;
    } else if (std::strcmp(argv[i], "--private-dir") == 0 && i + 1 < argc) {
      instance.privateDir = argv[++i];
      instance.privateDirGiven = true;
    } else if (std::strcmp(argv[i], "--cache-mb") == 0 && i + 1 < argc) {
      long long mb = 0;
      if (!parseNumber(argv[++i], 0, 0xffffffffLL, mb)) {
        std::fprintf(stderr, "--cache-mb takes a number of megabytes\n");
        return 2;
      }
      instance.cacheMB = static_cast<unsigned int>(mb);
    } else if (std::strcmp(argv[i], "--make-seed") == 0 && i + 1 < argc) {
      seedOf = argv[++i];
    } else if (std::strcmp(argv[i], "--add-source") == 0 && i + 1 < argc) {
      commands.push_back(HostCommand{HostCommand::ADD_SOURCE, argv[++i]});
    } else if (std::strcmp(argv[i], "--serve") == 0 && i + 1 < argc) {
      commands.push_back(HostCommand{HostCommand::SERVE, argv[++i]});
    } else if (std::strcmp(argv[i], "--download") == 0 && i + 1 < argc) {
      commands.push_back(HostCommand{HostCommand::DOWNLOAD, argv[++i]});
    } else if (std::strcmp(argv[i], "--firewall") == 0 && i + 2 < argc) {
      long long f = 0, nat = 0;
      if (!parseNumber(argv[i + 1], 0, 255, f) || !parseNumber(argv[i + 2], 0, 255, nat)) {
        std::fprintf(stderr, "--firewall takes two numbers 0-255\n");
        return 2;
      }
      firewall.firewall = static_cast<unsigned char>(f);
      firewall.nat = static_cast<unsigned char>(nat);
      firewall.given = true;
      i += 2;
    } else if (std::strcmp(argv[i], "--no-digest") == 0) {
      noDigest = true;
    } else if (std::strcmp(argv[i], "--pace") == 0 && i + 1 < argc) {
      long long most = 0;
      if (!parseNumber(argv[++i], 1, 100000, most)) {
        std::fprintf(stderr, "--pace takes a number of pieces 1-100000\n");
        return 2;
      }
      P2P::Switch::testing::setRequestsPerTick(static_cast<uint32_t>(most));
    } else if (std::strcmp(argv[i], "--clock-key") == 0 && i + 1 < argc) {
      long long ms = 0;
      if (!parseNumber(argv[++i], 1, 86400000, ms)) {
        std::fprintf(stderr, "--clock-key takes a number of milliseconds\n");
        return 2;
      }
      clockKey.ms = static_cast<uint64_t>(ms);
    } else if (std::strcmp(argv[i], "--show-requests") == 0) {
      P2P::Switch::testing::setDataRequestObserver(showRequest);
    } else if (std::strcmp(argv[i], "--hold-finish") == 0) {
      P2P::Switch::testing::setFinishHold(holdFinish);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(argv[0]);
      return 0;
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  std::string& workdir = args.workdir;
  const std::string& rs = args.rs;
  if (workdir.empty()) workdir = zv::platform::userDataDir() + "/zvcore";
  if (fine && instance.on) {
    std::fprintf(stderr, "--fine and --instance are two ways to start: choose one\n");
    return 2;
  }
  char here[4096];
  const std::string startDir = ::getcwd(here, sizeof here) != nullptr ? here : "";
  // The instance is told its folder; the host also works there.
  const std::string absoluteWorkdir =
      workdir[0] == '/' || startDir.empty() ? workdir : startDir + "/" + workdir;
  if (!zv::platform::makeDirs(workdir + "/config", 0700) || ::chdir(workdir.c_str()) != 0) {
    std::fprintf(stderr, "cannot use working directory %s\n", workdir.c_str());
    return 1;
  }
  if (!prepareConfig(args.ip, args.ipGiven, args.role)) {
    std::fprintf(stderr, "cannot write %s/config/config.ini\n", workdir.c_str());
    return 1;
  }

  if (!seedOf.empty()) {
    // Relative to where the host was started, not to its working folder.
    if (seedOf[0] != '/' && !startDir.empty()) seedOf = startDir + "/" + seedOf;
    return makeSeedCommand(seedOf, !noDigest);
  }

  sigset_t stops;
  zvtools::installConsoleStop(stops);

  const char* defaultRS = rs.empty() ? nullptr : rs.c_str();
  int started;
  if (instance.on) {
    started = startInstance(absoluteWorkdir, defaultRS, args.role, instance);
  } else if (fine) {
    started = zvtools::startFine(defaultRS);
  } else {
    MediaCallNetworkInterface* media = nullptr;
    started = _initP2PCore(nullptr, nullptr, defaultRS, media);
  }
  std::unique_ptr<FirewallKeeper> keeper;
  if (started == 0) {
    // Seed files named relative to where the host was started.
    for (HostCommand& c : commands)
      if (c.kind == HostCommand::ADD_SOURCE && !c.value.empty() && c.value[0] != '/' && !startDir.empty())
        c.value = startDir + "/" + c.value;
    if (firewall.given) keeper.reset(new FirewallKeeper(firewall));
    if (keeper) keeper->start();
    runHostCommands(commands);
    if (clockKey.ms != 0) P2P::Util::ZVApp::registerConsoleCmd('T', "Move the clock (test)", &clockKey);
    zvtools::SourceLinksDump links;
    links.install();
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    P2P::Util::ZVApp::wait();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    links.remove();
    if (clockKey.ms != 0) P2P::Util::ZVApp::unregisterConsoleCmd('T');
  }
  keeper.reset();
  if (instance.on) {
    P2P::P2PInstance::fini();
    return started == 0 ? 0 : 1;
  }
  if (fine) _stopMonitor();
  _finiP2PCore();
  return started == 0 ? 0 : 1;
}
