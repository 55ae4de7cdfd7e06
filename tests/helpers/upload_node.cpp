// A node for the upload part's tests: the process services, the network
// and the switch controller, with one running file source point. As a seed
// (--seed FILE) it holds the file in role state 5 with the real buffer and
// upload parts; otherwise it downloads: its data-download part prints every
// "SD" that arrives and its upload part prints the pushes before storing
// them in the link registry.
// (--cds-seed: in role state 6, as on a CDS node, over the same file).
// Usage: upload_node --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP --length N --step S [--seed FILE [--cds-seed]]
//                    [--source UUID]
//   Prints "node UUID on ADDRESS" once up, "link ID peer PEERID STATE CAUSE"
//   whenever a link changes state, and on a downloader:
//     "sd LINK INDEX SEQUENCE LENGTH CRC32"   an "SD" read with the step
//     "push KIND LINK"                        a "PP" (P) or "LI" (L) came
//     "failed CMDLINK DATALINK KIND I,I,..."  a CmdFailedIndex on a tapped link
//   Reads lines from standard input:
//     open TYPE A.B.C.D:TCP:UDP, bind NODE OPENED CMD [DATA...]
//                        as linkrel_node; the bind also stores a peer position
//                        for the command link, as the partner exchange's link
//                        information would, so pushes to it can start
//     dr LINK SEQ I...   sends a "DR" of the indexes: "dr RESULT"
//     tap CMD            CmdFailedIndex on command link CMD is printed: "tap 0|-1"
//     peerpi CMD         the registry's peer set of CMD: "peerpi RESULT SET"
//     stopinfo CMD       a seed's upload part stops its pushes on CMD, as a
//                        peer's CmdStopInfoPush asks: "stopinfo 1" when stopped
//     advance MS         moves the clock forward: "advance MS"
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
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Source.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_Switch/Cmd/CmdFailedIndex.h"
#include "Private_Switch/DistControl/PackedIndex.h"
#include "Private_Switch/DistControl/TandemSet.h"
#include "Private_Switch/SourceController/ConnLinkManager.h"
#include "Private_Switch/SourceController/DataLinkMessage.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_Switch/SourceController/DistUpload.h"
#include "Private_Switch/SourceController/FloodLinkRelation.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPPlayBase.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "Private_Switch/SourceController/SourceStream.h"
#include "Private_Switch/SwitchControl/SwitchController.h"
#include "common/HostArgs.h"
#include "common/LinkHostCommands.h"
#include "common/PrintLine.h"
#include "platform/Clock.h"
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
  int tick() override { return inner_.tick(); }
  int stop() override { return inner_.stop(); }

 private:
  sw::DistUpload inner_;
};

// Sits in front of the link relation on a command link: a CmdFailedIndex is
// printed (the data-download side that takes it lives elsewhere), the rest
// goes on to the relation.
class FailedIndexTap : public P2P::Network::TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block* block, P2P::Network::TransportLayer* layer, ACE_INET_Addr* peer) override {
    return relation()->handle_data(block, layer, peer);
  }
  int handle_command(P2P::Network::Command* command, P2P::Network::TransportLayer* layer,
                     ACE_INET_Addr* peer) override {
    sw::CmdFailedIndex* failed = dynamic_cast<sw::CmdFailedIndex*>(command);
    if (failed == nullptr) return relation()->handle_command(command, layer, peer);
    ACE_Message_Block list;
    failed->getPISet(list);
    std::vector<uint64_t> indexes;
    const int64_t dataLink = sw::unpackIndexList(list, indexes);
    P2PLink* link = dynamic_cast<P2PLink*>(layer);
    say("failed " + std::to_string(link != nullptr ? link->getIdentity() : 0) + " " + std::to_string(dataLink) + " " +
        std::to_string(failed->getFailType()) + " " + indexList(indexes));
    return 1;
  }
  const char* getInstanceName() override { return "FailedIndexTap"; }
  int close(P2P::Network::TransportLayer* layer) override { return relation()->close(layer); }
  void onStateChange(P2P::Network::TransportLayer* layer,
                     P2P::Network::TransportLayer::CONNECTIONSTATE state) override {
    relation()->onStateChange(layer, state);
  }
  int do_error(P2P::Network::TransportLayer* layer, P2P::System::ErrorCode error) override {
    return relation()->do_error(layer, error);
  }

 private:
  static sw::FloodLinkRelation* relation() { return sw::FloodLinkRelation::instance(); }
};

struct Options {
  std::string source = "5555555555555555555555555555555555555555";
  std::string seedFile;
  bool cdsSeed = false;
  uint64_t length = 0;
  uint32_t step = 0;
};

class Host {
 public:
  explicit Host(const Options& o) : options_(o) {}
  ~Host() {
    if (sp_ != nullptr) {
      sp_->stop();
      sw::FloodSPManager::instance()->releaseSP(options_.source.c_str(), false);
    }
    for (P2PLink* l : tapped_) {
      l->registerCallBack(sw::FloodLinkRelation::instance());
      l->release_ref();
    }
    for (P2PLink* l : opened_) l->release_ref();
  }

  bool start() {
    P2P::Network::Source source;
    source.setUUID(options_.source);
    source.setStep(options_.step);
    source.setOriginalLen(options_.length);
    source.setFileName(L"data.bin", true);
    const bool seed = !options_.seedFile.empty();
    sp_ = new sw::FloodSourcePoint(options_.source);
    sw::FloodSPParts parts;
    if (seed) {
      sw::DistFileBuffer* buffer = new sw::DistFileBuffer(source, 5, 0);
      parts.buffer.reset(buffer);
      const std::wstring file = zv::platform::fromUtf8(options_.seedFile);
      parts.openBuffer = [buffer, file] { return buffer->init(file); };
      seedUpload_ = new sw::DistUpload(sp_, buffer);
      parts.upload.reset(seedUpload_);
    } else {
      parts.dataDownload.reset(new PrintingDownload(options_.step));
      parts.upload.reset(new PrintingUpload(sp_));
    }
    SourceStream* stream = new SourceStream();
    stream->setSource(source);
    parts.play.reset(new sw::FloodSPPlayBase(sp_, stream, false));
    stream->release();
    parts.role.reset(new sw::FloodSPRoleSwitch(seed ? (options_.cdsSeed ? 6 : 5) : 4, true, sp_));
    sp_->adoptParts(parts);
    if (sw::FloodSPManager::instance()->insertSP(sp_) != 0) {
      sp_->release();
      sp_ = nullptr;
      return false;
    }
    return sp_->start() == 0;
  }

  void run(const std::string& word, std::istringstream& args) {
    if (word == "open") {
      say(zvtest::openLinkCommand(args, opened_));
    } else if (word == "bind") {
      uint32_t cmd = 0;
      const std::string answer = zvtest::bindLinksCommand(options_.source, args, &cmd);
      const uint64_t position = 1;
      sw::ConnLinkManager::instance()->saveCmdLinkInfo(options_.source.c_str(), cmd, false, &position, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr);
      say(answer);
    } else if (word == "dr") {
      request(args);
    } else if (word == "tap") {
      uint32_t id = 0;
      if (!(args >> id)) return say("error: tap CMD");
      P2PLink* link = LinkManager::instance()->findLink(id, false, nullptr);
      if (link == nullptr) return say("tap -1");
      link->registerCallBack(&tap_);
      tapped_.push_back(link);
      say("tap 0");
    } else if (word == "peerpi") {
      uint32_t id = 0;
      if (!(args >> id)) return say("error: peerpi CMD");
      sw::TandemSet set;
      const int rc = sw::ConnLinkManager::instance()->getPeerPIInfo(options_.source.c_str(), id, nullptr, nullptr,
                                                                    nullptr, &set, nullptr, nullptr);
      const std::string text = sw::tandemSetToString(set, 1);
      say("peerpi " + std::to_string(rc) + " " + (text.empty() ? "-" : text));
    } else if (word == "stopinfo") {
      uint32_t id = 0;
      if (!(args >> id) || seedUpload_ == nullptr) return say("error: stopinfo CMD, on a seed");
      seedUpload_->stopInfoPush(id);
      say(std::string("stopinfo ") + (seedUpload_->isInfoPushStopped(id) ? "1" : "0"));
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
    if (!(args >> id >> sequence)) return say("error: dr LINK SEQ I...");
    std::vector<uint64_t> indexes;
    uint64_t index = 0;
    while (args >> index) indexes.push_back(index);
    ACE_Message_Block* block = sw::DataLinkMessage::wrapDataRequest(sequence, indexes);
    P2PLink* link = LinkManager::instance()->findLink(id, false, nullptr);
    int result = -1;
    if (block != nullptr && link != nullptr) result = link->sendData_tl(block, nullptr);
    if (block != nullptr) block->release();
    if (link != nullptr) link->release_ref();
    say("dr " + std::to_string(result));
  }

  const Options options_;
  sw::FloodSourcePoint* sp_ = nullptr;  // the manager's reference
  sw::DistUpload* seedUpload_ = nullptr;  // a seed's, owned by sp_
  std::vector<P2PLink*> opened_;
  std::vector<P2PLink*> tapped_;
  FailedIndexTap tap_;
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
    std::fprintf(stderr, "usage: %s --workdir DIR --ip A.B.C.D --rs IP:TCP:UDP --length N --step S [--seed FILE]\n",
                 argv[0]);
    return 2;
  }
  if (options.length == 0 || options.step == 0) {
    std::fprintf(stderr, "upload_node: --length and --step are needed\n");
    return 2;
  }
  sigset_t stops;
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
