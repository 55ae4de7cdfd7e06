// A node host for packages of several files: the core started as the node
// host's --fine starts it (a plain relay that seeds) in its working folder,
// then the host's commands from standard input, with the ones the node host
// has no option for: a package's member list into the multi-file map (only
// that process's memory holds it) and the link file of a package that lies
// in the share folder.
// Usage: package_node --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP
//   Prints "running" once the core runs ("failed init" and exit 1 when not).
//   Reads lines from standard input, one answer line each:
//     members UUID NAME:LENGTH...  insertMultiFileInfo without a share folder:
//                                  "members UUID 0" (or its negative result)
//     make-link UUID               the link file of the package in the first
//                                  share folder's "UUID/": "make-link UUID PATH"
//                                  or "make-link UUID failed"
//     add-source SEEDFILE          SeedFile::load, then addSource:
//                                  "add-source UUID 0" or "add-source PATH failed"
//     scan                         the seeding side's folder scan now: "scan done"
//     serve UUID                   a start-seed request of kind 0: "serve UUID T/C"
//     download UUID                the host's download start: "download UUID R"
//                                  (DistDownloadStart::start's result)
//     state UUID                   "state UUID integrated=0|1 task=CODE role=R full=PATH"
//                                  (task -1 without a task, role -1 without a
//                                  source point, full - without a full name)
//     link UUID                    the link file of a share folder read back with
//                                  its lengths checked on disk: "link UUID
//                                  saveTo=DIR|- NAME:LENGTH..." or "link UUID none"
//     remove UUID                  the task list's removal with code 0 (its data
//                                  stays): "remove UUID R"
//     Q (or the end of input) stops.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/NetworkUtil.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistDownloadStart.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/MultiFileStruct.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSPSmartPt.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/FineStart.h"
#include "common/HostArgs.h"
#include "common/PrintLine.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

namespace sw = P2P::Switch;

void say(const std::string& line) { zvtools::printLine(line); }

std::wstring wide(const std::string& text) { return zv::platform::fromUtf8(text); }
std::string narrow(const std::wstring& text) { return zv::platform::toUtf8(text); }

sw::DistSeed* seeding() {
  sw::DistController* dist = sw::DistController::instance();
  return dist != nullptr ? dist->getSeed() : nullptr;
}

std::wstring firstShare() {
  std::vector<std::wstring> shares;
  sw::DistController::instance()->getAllShareDir(nullptr, 0, shares, nullptr);
  return shares.empty() ? std::wstring() : shares[0];
}

void members(const std::string& uuid, std::istringstream& words) {
  std::vector<sw::MultiFileStruct> list;
  std::string member;
  while (words >> member) {
    const size_t colon = member.rfind(':');
    if (colon == std::string::npos) {
      say("members " + uuid + " bad " + member);
      return;
    }
    sw::MultiFileStruct m;
    m.name = wide(member.substr(0, colon));
    m.length = std::strtoull(member.c_str() + colon + 1, nullptr, 10);
    list.push_back(m);
  }
  say("members " + uuid + " " +
      std::to_string(sw::DistController::instance()->insertMultiFileInfo(uuid.c_str(), nullptr, list)));
}

void makeLink(const std::string& uuid) {
  const std::wstring share = firstShare();
  std::wstring link;
  const std::wstring folder = share + wide(uuid) + L"/";
  if (share.empty() ||
      sw::DistController::instance()->creatMulFileLinkFile(uuid.c_str(), folder.c_str(), nullptr, false, link) != 1) {
    say("make-link " + uuid + " failed");
    return;
  }
  say("make-link " + uuid + " " + narrow(link));
}

void addSource(const std::string& path) {
  P2P::Network::Source source;
  sw::SwitchController* controller = sw::SwitchController::instance();
  if (sw::SeedFile::load(wide(path), source, false) != 0 || controller == nullptr ||
      controller->addSource(&source) < 0) {
    say("add-source " + path + " failed");
    return;
  }
  say("add-source " + source.getUUID() + " 0");
}

// The periodic scan's work without its 10 s wait.
void scan() {
  sw::DistSeed* seed = seeding();
  if (seed != nullptr) seed->checkSrc();
  say(seed != nullptr ? "scan done" : "scan no seeding side");
}

void serve(const std::string& uuid) {
  sw::DistSeed* seed = seeding();
  if (seed == nullptr) {
    say("serve " + uuid + " no seeding side");
    return;
  }
  const P2P::System::ErrorCode code = seed->receiveStartRequest(uuid.c_str(), 0);
  say("serve " + uuid + " " + std::to_string(code.getType()) + "/" + std::to_string(code.getErrorCode()));
}

void download(const std::string& uuid) {
  P2P::Network::Source source;
  sw::SwitchController* controller = sw::SwitchController::instance();
  if (controller == nullptr || controller->findSourceInformation(nullptr, uuid.c_str(), false, source, true) != 0) {
    say("download " + uuid + " unknown");
    return;
  }
  say("download " + uuid + " " + std::to_string(sw::DistDownloadStart::start(source, "package_node")));
}

void state(const std::string& uuid) {
  sw::DistSeed* seed = seeding();
  const bool integrated = seed != nullptr && seed->isIntegratedSrc(uuid.c_str());
  std::wstring full;
  if (seed == nullptr || seed->getFullNameBySHA(uuid.c_str(), full) != 0) full.clear();
  sw::DistTaskInfo task;
  const int code = sw::DistTaskManager::instance()->getTaskInfo(uuid.c_str(), task, false) == 0 ? task.code : -1;
  int role = -1;
  sw::FloodSPSmartPt sp;
  if (sw::FloodSPManager::instance()->getSP(uuid.c_str(), sp) == 0 && !sp.empty() && sp->getRoleSwitch() != nullptr)
    role = sp->getRoleSwitch()->getRoleState();
  say("state " + uuid + " integrated=" + (integrated ? "1" : "0") + " task=" + std::to_string(code) +
      " role=" + std::to_string(role) + " full=" + (full.empty() ? "-" : narrow(full)));
}

// The task's removal as the user's remove command makes it; the data stays.
void remove(const std::string& uuid) {
  say("remove " + uuid + " " + std::to_string(sw::DistTaskManager::instance()->removeTask(uuid.c_str(), 0, nullptr)));
}

void link(const std::string& uuid) {
  std::vector<std::wstring> shares;
  sw::DistController::instance()->getAllShareDir(nullptr, 0, shares, nullptr);
  for (const std::wstring& share : shares) {
    const std::wstring path = sw::DistController::getZvlinkFileName(share, uuid);
    if (!P2P::Network::NetworkUtil::isFileExisted(path.c_str())) continue;
    std::wstring saveTo;
    std::vector<std::wstring> names;
    std::vector<uint32_t> offsets;
    std::vector<int64_t> lengths;
    uint64_t total = 0;
    if (sw::DistController::getFileFromZvlink(uuid.c_str(), path.c_str(), true, saveTo, names, offsets, lengths,
                                              total) != 0)
      continue;
    std::string line = "link " + uuid + " saveTo=" + (saveTo.empty() ? "-" : narrow(saveTo));
    for (size_t i = 0; i < names.size(); ++i) line += " " + narrow(names[i]) + ":" + std::to_string(lengths[i]);
    say(line);
    return;
  }
  say("link " + uuid + " none");
}

}  // namespace

int main(int argc, char** argv) {
  zvtools::HostArgs args;
  for (int i = 1; i < argc; ++i) {
    if (zvtools::takeHostArg(argc, argv, i, args) != zvtools::HOST_ARG_TAKEN) {
      std::fprintf(stderr, "usage: package_node --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP\n");
      return 2;
    }
  }
  if (args.workdir.empty() || args.rs.empty() || !zv::platform::makeDirs(args.workdir + "/config", 0700) ||
      ::chdir(args.workdir.c_str()) != 0) {
    std::fprintf(stderr, "package_node: no working folder %s or root servers\n", args.workdir.c_str());
    return 2;
  }
  ::setenv("ZV_KEY_DIR", (args.workdir + "/keys").c_str(), 1);
  ::setenv("ZV_DUMP_DIR", args.workdir.c_str(), 1);
  if (zvtools::startFine(args.rs.c_str()) != 0) {
    say("failed init");
    _stopMonitor();
    _finiP2PCore();
    return 1;
  }
  say("running");
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string word, value;
    words >> word >> value;
    if (word == "Q") break;
    if (word == "members")
      members(value, words);
    else if (word == "make-link")
      makeLink(value);
    else if (word == "add-source")
      addSource(value);
    else if (word == "scan")
      scan();
    else if (word == "serve")
      serve(value);
    else if (word == "download")
      download(value);
    else if (word == "state")
      state(value);
    else if (word == "link")
      link(value);
    else if (word == "remove")
      remove(value);
    else if (!word.empty())
      say("error: unknown command " + word);
  }
  _stopMonitor();
  _finiP2PCore();
  return 0;
}
