// A node for the upload part's tests: the process services, the network
// and the switch controller, with one running file source point whose
// connection part is the switch's own: a node given a peer of the source
// (peer) links to it and the two become partners through their own
// commands. As a seed (--seed FILE) it holds the file in role state 5 (6
// with --cds-seed, as on a CDS node) with the real buffer and upload
// parts. Otherwise it downloads: its data-download part is the test's, it
// sends "DR" lists when asked and prints every "SD" that arrives and every
// failed piece list the CmdFailedIndex handler hands it; its upload part is
// the real one, telling each push that reaches it. Its play part is active,
// so a CDS seed that repeats its pushes is asked to stop them.
// With --fetch it downloads with the real parts instead: the file buffer in
// its share folder, the index download and the data-download part, which
// asks the peers the link registry offers for every piece.
// Usage: upload_node --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP --length N --step S [--seed FILE [--cds-seed]]
//                    [--fetch] [--source UUID]
//   Prints "node UUID on ADDRESS" once up, "link ID peer PEERID STATE CAUSE"
//   whenever a link changes state, and on a downloader:
//     "sd LINK INDEX SEQUENCE LENGTH CRC32"   an "SD" read with the step
//     "push KIND LINK"                        a "PP" (P) or "LI" (L) came
//     "failed CMDLINK DATALINK I,I,..."       CmdFailedIndex's pieces, as
//                                             its handler hands them over
//   Reads lines from standard input:
//     firewall F NAT, peer UUID A.B.C.D:TCP:UDP F NAT, links, partners
//                        as conn_node
//     dr LINK SEQ I...   the data-download part sends a "DR" of the
//                        indexes on data link LINK: "dr RESULT"
//     peerpi CMD         the registry's peer set of CMD: "peerpi RESULT SET"
//     infostopped CMD    (a seed) "infostopped 1" once its upload part
//                        pushes nothing more on command link CMD, else 0
//     advance MS         moves the clock forward: "advance MS"
//     held               (--fetch) "held SET FINISHED DATAFILE"
//     Q (or the end of input) stops.

#include <ace/Message_Block.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Private_Network/LinkManager.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Source.h"
#include "Private_Switch/DistControl/DistConnection.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistIndexDownload.h"
#include "Private_Switch/DistControl/DistStateHandler.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataLinkMessage.h"
#include "Private_Switch/SourceController/DistDataDownload.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/DistUpload.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPPlayBase.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/HostArgs.h"
#include "common/LinkHostCommands.h"
#include "common/PackageSource.h"
#include "common/PrintLine.h"
#include "common/TestBuffer.h"
#include "platform/Clock.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

using P2P::Network::LinkManager;
using P2P::Network::P2PLink;
namespace sw = P2P::Switch;

void say(const std::string& line) { zvtools::printLine(line); }

std::string indexList(const std::vector<uint64_t>& indexes) {
  std::string out;
  for (uint64_t i : indexes) out += (out.empty() ? "" : ",") + std::to_string(i);
  return out.empty() ? "-" : out;
}

// The test's data-download part: asks with "DR" when told to and prints
// what comes back, the "SD" messages and the failed pieces.
class PrintingDownload : public sw::FloodSPDataDownloadBase {
 public:
  explicit PrintingDownload(uint32_t step) : step_(step) {}
  int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) override {
    if (kind != 'S') return 0;
    sw::DataLinkMessage::SendData sd;
    if (sw::DataLinkMessage::parseSendData(first, last, step_, sd) != 0) {
      say("sd " + std::to_string(link) + " malformed");
      return -1;
    }
    const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(sd.bytes), static_cast<uInt>(sd.length));
    say("sd " + std::to_string(link) + " " + std::to_string(sd.index) + " " + std::to_string(sd.sequence) + " " +
        std::to_string(sd.length) + " " + std::to_string(crc));
    return 0;
  }
  void onDataLinksRemoved(const std::vector<uint32_t>&) override {}
  void onCmdLinkRemoved(uint32_t) override {}
  void onFailedIndexes(uint32_t cmdLink, uint32_t dataLink, const std::vector<uint64_t>& indexes) override {
    say("failed " + std::to_string(cmdLink) + " " + std::to_string(dataLink) + " " + indexList(indexes));
  }

  // A "DR" of indexes under sequence on data link id: sendData_tl's result, -1 when it did not go out.
  int request(uint32_t id, uint32_t sequence, const std::vector<uint64_t>& indexes) {
    ACE_Message_Block* block = sw::DataLinkMessage::wrapDataRequest(sequence, indexes);
    P2PLink* link = LinkManager::instance()->findLink(id, false, nullptr);
    int result = -1;
    if (block != nullptr && link != nullptr) result = link->sendData_tl(block, nullptr);
    if (block != nullptr) block->release();
    if (link != nullptr) link->release_ref();
    return result;
  }

 private:
  const uint32_t step_;
};

// The real upload part, telling each push that reaches it first.
class PrintingUpload : public sw::FloodSPUploadBase {
 public:
  explicit PrintingUpload(sw::FloodSourcePoint* sp) : inner_(sp, nullptr) {}
  int onDataLinkMessage(uint32_t link, char kind, NodeIterator first, NodeIterator last) override {
    if (kind == 'P' || kind == 'L') say(std::string("push ") + kind + " " + std::to_string(link));
    return inner_.onDataLinkMessage(link, kind, first, last);
  }
  void onCmdLinkRemoved(uint32_t link) override { inner_.onCmdLinkRemoved(link); }
  void onPeerRoleChanged() override { inner_.onPeerRoleChanged(); }
  void stopInfoPush(uint32_t link) override { inner_.stopInfoPush(link); }
  int tick() override { return inner_.tick(); }
  int stop() override { return inner_.stop(); }

 private:
  sw::DistUpload inner_;
};

struct Options {
  std::string source = "5555555555555555555555555555555555555555";
  std::string seedFile;
  bool cdsSeed = false;
  bool fetch = false;
  std::string workdir;
  uint64_t length = 0;
  uint32_t step = 0;
};

class Host {
 public:
  explicit Host(const Options& o) : options_(o) {}
  ~Host() {
    if (sp_ == nullptr) return;
    sp_->stop();
    sw::FloodSPManager::instance()->releaseSP(options_.source.c_str(), false);
  }

  bool start() {
    P2P::Network::Source source;
    zvtest::fillPackageSource(source, options_.source, options_.length);
    source.setStep(options_.step);
    source.setFileName(L"data.bin", true);
    const bool seed = !options_.seedFile.empty();
    sp_ = new sw::FloodSourcePoint(options_.source);
    sp_->setRS(zvtest::hostRsList());
    sw::FloodSPParts parts;
    if (seed) {
      sw::DistFileBuffer* buffer = new sw::DistFileBuffer(source, 5, 0);
      parts.buffer.reset(buffer);
      const std::wstring file = zv::platform::fromUtf8(options_.seedFile);
      parts.openBuffer = [buffer, file] { return buffer->init(file); };
      seedUpload_ = new sw::DistUpload(sp_, buffer);
      parts.upload.reset(seedUpload_);
    } else if (options_.fetch) {
      if (!zv::platform::makeDirs(options_.workdir + "/share") || !zv::platform::makeDirs(options_.workdir + "/seed"))
        return false;
      const std::wstring dir = zv::platform::fromUtf8(options_.workdir + "/");
      sw::DistController* dist = sw::DistController::instance();
      if (dist->initParameter() != 0 || dist->setShareDir({dir + L"share/"}) != 0 ||
          sw::SeedDirManager::instance()->setSeedDir({dir + L"seed/"}) != 0)
        return false;
      fetchBuffer_ = new sw::DistFileBuffer(source, 4, 0);
      sw::DistFileBuffer* buffer = fetchBuffer_;
      parts.buffer.reset(buffer);
      parts.openBuffer = [buffer] { return buffer->init(); };
      parts.flushBuffer = [buffer] { return buffer->flush(false); };
      fetchIndex_ = new sw::DistIndexDownload(source);
      parts.indexDownload.reset(fetchIndex_);
      parts.dataDownload.reset(new sw::DistDataDownload(sp_, buffer));
      parts.upload.reset(new PrintingUpload(sp_));
    } else {
      // Holds nothing; its step and length are the source's.
      const uint64_t pieces = (options_.length + options_.step - 1) / options_.step;
      parts.buffer.reset(new zvtest::TestBuffer(options_.step, 8, pieces));
      download_ = new PrintingDownload(options_.step);
      parts.dataDownload.reset(download_);
      parts.upload.reset(new PrintingUpload(sp_));
    }
    parts.connection.reset(new sw::DistConnection(sp_));
    SourceStream* stream = new SourceStream();
    stream->setSource(source);
    parts.play.reset(new sw::FloodSPPlayBase(sp_, stream, download_ != nullptr));
    stream->release();
    parts.role.reset(new sw::FloodSPRoleSwitch(seed ? (options_.cdsSeed ? 6 : 5) : 4, true, sp_));
    sp_->adoptParts(parts);
    if (sw::FloodSPManager::instance()->insertSP(sp_) != 0) {
      sp_->release();
      sp_ = nullptr;
      return false;
    }
    if (sp_->start() != 0) return false;
    // No state handler here: the whole file is made fetchable at once.
    if (fetchIndex_ != nullptr)
      fetchIndex_->addFetchableRange(sw::DistStateHandler::wholeRange(fetchBuffer_->getPieceCount(), options_.step), 0);
    return true;
  }

  void run(const std::string& word, std::istringstream& args) {
    if (word == "firewall") {
      say(zvtest::firewallCommand(args));
    } else if (word == "peer") {
      say(zvtest::peerCommand(options_.source, args));
    } else if (word == "links") {
      say(zvtest::linksCommand(options_.source));
    } else if (word == "partners") {
      say(zvtest::partnersCommand(options_.source, false));
    } else if (word == "dr") {
      request(args);
    } else if (word == "peerpi") {
      uint32_t id = 0;
      if (!(args >> id)) return say("error: peerpi CMD");
      sw::TandemSet set;
      const int rc = sw::ConnLinkManager::instance()->getPeerPIInfo(options_.source.c_str(), id, nullptr, nullptr,
                                                                    nullptr, &set, nullptr, nullptr);
      const std::string text = sw::tandemSetToString(set, 1);
      say("peerpi " + std::to_string(rc) + " " + (text.empty() ? "-" : text));
    } else if (word == "infostopped") {
      uint32_t id = 0;
      if (!(args >> id) || seedUpload_ == nullptr) return say("error: infostopped CMD, on a seed");
      say(std::string("infostopped ") + (seedUpload_->isInfoPushStopped(id) ? "1" : "0"));
    } else if (word == "held") {
      if (fetchBuffer_ == nullptr) return say("error: held, with --fetch");
      sw::TandemSet held;
      fetchBuffer_->getSavedPI(held, true);
      const std::string text = sw::tandemSetToString(held, 1);
      say("held " + (text.empty() ? std::string("-") : text) + " " + (fetchBuffer_->isFinished() ? "1" : "0") + " " +
          zv::platform::toUtf8(fetchBuffer_->getDataFileName()));
    } else if (word == "advance") {
      uint64_t ms = 0;
      if (!(args >> ms)) return say("error: advance MS");
      zv::platform::advanceClock(ms);
      say("advance " + std::to_string(ms));
    } else {
      say("error: unknown command " + word);
    }
  }

 private:
  void request(std::istringstream& args) {
    uint32_t id = 0, sequence = 0;
    if (!(args >> id >> sequence) || download_ == nullptr) return say("error: dr LINK SEQ I..., on a downloader");
    std::vector<uint64_t> indexes;
    uint64_t index = 0;
    while (args >> index) indexes.push_back(index);
    say("dr " + std::to_string(download_->request(id, sequence, indexes)));
  }

  const Options options_;
  sw::FloodSourcePoint* sp_ = nullptr;  // the manager's reference
  sw::DistUpload* seedUpload_ = nullptr;  // a seed's, owned by sp_
  PrintingDownload* download_ = nullptr;  // a downloader's, owned by sp_
  sw::DistFileBuffer* fetchBuffer_ = nullptr;  // with --fetch, owned by sp_
  sw::DistIndexDownload* fetchIndex_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  zvtools::HostArgs args;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const zvtools::HostArgResult shared = zvtools::takeHostArg(argc, argv, i, args);
    if (shared == zvtools::HOST_ARG_TAKEN) continue;
    if (std::strcmp(argv[i], "--cds-seed") == 0) {
      options.cdsSeed = true;
      continue;
    }
    if (std::strcmp(argv[i], "--fetch") == 0) {
      options.fetch = true;
      continue;
    }
    if (shared == zvtools::HOST_ARG_OTHER && i + 1 < argc) {
      const std::string flag = argv[i];
      const char* value = argv[i + 1];
      if (flag == "--source" || flag == "--seed" || flag == "--length" || flag == "--step") {
        ++i;
        if (flag == "--source") options.source = value;
        if (flag == "--seed") options.seedFile = value;
        if (flag == "--length") options.length = std::strtoull(value, nullptr, 10);
        if (flag == "--step") options.step = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        continue;
      }
    }
    std::fprintf(stderr,
                 "usage: %s --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP --length N --step S [--seed FILE "
                 "[--cds-seed]] [--fetch] [--source UUID]\n",
                 argv[0]);
    return 2;
  }
  if (options.length == 0 || options.step == 0) {
    std::fprintf(stderr, "upload_node: --length and --step are needed\n");
    return 2;
  }
  sigset_t stops;
  options.workdir = args.workdir;
  const int started = zvtest::startLinkHost("upload_node", args, stops);
  if (started != 0) return started;
  sw::SwitchController* controller = sw::SwitchController::instance();
  if (controller->ini() < 0) {
    std::fprintf(stderr, "Failed to start the switch controller\n");
    zvtest::stopLinkHost();
    return 1;
  }
  {
    Host host(options);
    if (!host.start()) {
      std::fprintf(stderr, "Failed to start the source point\n");
    } else {
      zvtest::runLinkHostConsole(stops,
                                 [&host](const std::string& word, std::istringstream& line) { host.run(word, line); });
    }
  }
  controller->fini();
  zvtest::stopLinkHost();
  return 0;
}
