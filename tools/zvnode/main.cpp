// Console host of the core: starts the process services in a working
// directory of its own, runs the console menu and stops again.

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <ace/Message_Block.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/TransportLayerCallBack.h"
#include "Private_System/ErrorCode.h"

#include "Private_Network/LinkManager.h"
#include "Private_Network/NetworkController.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/P2PLink.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Slot.h"
#include "Private_System/Configuration.h"
#include "Private_System/ZVIdentity.h"
#include "Private_Util/ZVApp.h"
#include "common/ConsoleStop.h"
#include "common/HostArgs.h"
#include "common/LocalIp.h"
#include "common/PrintLine.h"
#include "platform/UserDirs.h"
#include "platform/Utf.h"

namespace {

void usage(const char* prog) {
  std::fprintf(stderr,
               "usage: %s [--workdir DIR] [--role 0-4] [--ip A.B.C.D] [--rs IP:TCP:UDP[;...]]\n"
               "          [--link A.B.C.D:TCP:UDP [--link-type 1-3] [--send FILE]]\n",
               prog);
}

using zvtools::printLine;

// SHA-256 of a byte stream, as lower-case hex.
class Sha256 {
 public:
  // The constructor readies the digest, so update() can be called at once and an object that gets
  // no update yields the digest of empty input.
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  void update(const char* data, size_t length) { EVP_DigestUpdate(ctx_, data, length); }
  // Finalises the context, so it is good for one call per object, with no update() after it. The
  // 32 digest bytes become 64 characters, high nibble first: 0xAF gives "af".
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, md, &n);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
      out += digits[md[i] >> 4];
      out += digits[md[i] & 15];
    }
    return out;
  }
  // A copy would share ctx_, and both destructors would free it.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

 private:
  EVP_MD_CTX* ctx_;
};

// The receiving end of --send on every pseudo-TCP link of the node: data
// frames are counted and hashed until an empty frame ends the transfer.
class StreamReceiver : public P2P::Network::TransportLayerCallBack {
 public:
  int handle_data(ACE_Message_Block* data, P2P::Network::TransportLayer* from, ACE_INET_Addr*) override {
    // One lock covers the transfers of all links, so frames arriving on different threads can't
    // disturb the map or mix up a count and its hash.
    std::lock_guard<std::mutex> g(lock_);
    // The first frame from a link creates its entry, with a count of 0 and no hash yet; the hash
    // is made on the next line.
    Transfer& t = transfers_[from];
    if (!t.hash) t.hash.reset(new Sha256());
    size_t length = 0;
    // A frame may be a chain of blocks, and the end mark is judged on the sum over the whole
    // chain, so an empty block inside a data frame doesn't end the transfer. The chain is only
    // read here, not released.
    for (ACE_Message_Block* b = data; b != nullptr; b = b->cont()) {
      t.hash->update(b->rd_ptr(), b->length());
      length += b->length();
    }
    // A 150000-byte file sent by sendFile as 65536, 65536 and 18928 bytes, if it arrives in those
    // frames, returns here three times; the empty frame then prints the total. An empty frame with
    // no data before it reports 0 bytes.
    if (length != 0) {
      t.bytes += length;
      return 1;
    }
    printLine("received " + std::to_string(t.bytes) + " bytes sha256 " + t.hash->hex());
    // With the entry gone, the next frame on the same link starts a new transfer with a fresh
    // count and hash.
    transfers_.erase(from);
    return 1;
  }
  // Commands are no part of the transfer; they go on to the command manager, and its result is
  // returned. Without a manager the result is -1.
  int handle_command(P2P::Network::Command* command, P2P::Network::TransportLayer* from, ACE_INET_Addr* peer) override {
    P2P::Network::CommandManager* manager = P2P::Network::CommandManager::instance();
    return manager != nullptr ? manager->handleCommand(command, from, peer) : -1;
  }
  const char* getInstanceName() override { return "StreamReceiver"; }
  // Drops an unfinished transfer without a report. Entries are keyed by pointer, so one left
  // behind could be picked up by a later link at the same address.
  int close(P2P::Network::TransportLayer* from) override {
    std::lock_guard<std::mutex> g(lock_);
    transfers_.erase(from);
    return 1;
  }
  void onStateChange(P2P::Network::TransportLayer*, P2P::Network::TransportLayer::CONNECTIONSTATE) override {}
  int do_error(P2P::Network::TransportLayer*, P2P::System::ErrorCode) override { return 1; }

 private:
  struct Transfer {
    uint64_t bytes = 0;
    std::unique_ptr<Sha256> hash;
  };
  std::mutex lock_;
  std::map<P2P::Network::TransportLayer*, Transfer> transfers_;
};

// Links are given this object's plain address, so it has static storage and outlives everything
// main() starts and stops.
StreamReceiver g_receiver;

// One line per state change of any link of the node, passive ones included;
// a link over a UDP slot adds its own slot number and its peer's. A
// pseudo-TCP link gets the stream receiver as it starts connecting, before
// any frame can arrive and while nothing else holds the new link.
void printLinkState(P2P::Network::P2PLink* link, unsigned short state) {
  std::string line = "link " + std::to_string(link->getIdentity()) + " peer " +
                     std::to_string(link->getPeerLinkIdentity()) + " " + zv::platform::toUtf8(link->stateName(state)) +
                     " " + zv::platform::toUtf8(link->causeName());
  // Null for a link that isn't a Slot; its line then ends after the cause.
  P2P::Network::Slot* slot = dynamic_cast<P2P::Network::Slot*>(link);
  if (slot != nullptr)
    line += " slot " + std::to_string(slot->getSlotNumber()) + " peer slot " + std::to_string(slot->getPeerSlotNumber());
  printLine(line);
  // A callback that is already set is left in place.
  if (link->getLinkType() == P2P::Network::P2PLink::LINK_PTCP && state == 2 && link->getCallBack() == nullptr)
    link->registerCallBack(&g_receiver);
}

// --send: once the link is normal, the file's bytes as data frames, then an
// empty frame. Waits while the link's send queue is full.
void sendFile(P2P::Network::P2PLink* link, const std::string& path, const std::atomic<bool>& stop) {
  using P2P::Network::P2PLink;
  // Polls every 10 ms, and ends early when the link fails or stop is set.
  while (!stop && link->getInternalStates() != P2PLink::STATE_NORMAL) {
    if (link->getInternalStates() == P2PLink::STATE_ERROR) {
      printLine("send " + path + ": the link failed before it was normal");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    printLine("send " + path + ": cannot open the file");
    return;
  }
  const size_t kChunk = 65536;
  Sha256 hash;
  uint64_t total = 0;
  bool failed = false;
  std::vector<char> buffer(kChunk);
  P2P::System::ErrorCode refusal;
  // Offers one block until the link takes it. Error code 26 is the only refusal that is retried,
  // after 1 ms; any other, or stop, gives false. The block stays the caller's, which is why it can
  // be offered again, and the caller releases it whatever the result.
  auto put = [&](ACE_Message_Block* block) {
    while (!stop) {
      // Cleared before each try, so that the code read after a refusal comes from this call and
      // not from an earlier one.
      P2P::System::ErrorCode::setLastErrorCode(0, 0);
      if (link->sendData_tl(block, nullptr) == 1) return true;
      refusal = P2P::System::ErrorCode::getLastErrorCode();
      if (refusal.getErrorCode() != 26) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, kChunk, in);
    // Leaving here on 0 also keeps an empty block from going out as data, which the receiver would
    // take as the end.
    if (n == 0) break;
    ACE_Message_Block* block = new ACE_Message_Block(n);
    block->copy(buffer.data(), n);
    bool ok = put(block);
    block->release();
    if (!ok) {
      failed = true;
      break;
    }
    // Hashed and counted only once the link has accepted the block, so the totals cover just what
    // was handed over.
    hash.update(buffer.data(), n);
    total += n;
  }
  std::fclose(in);
  if (failed) {
    printLine("send " + path + ": the link refused the data after " + std::to_string(total) + " bytes, error " +
              std::to_string(refusal.getType()) + " " + std::to_string(refusal.getErrorCode()));
    return;
  }
  // The zero-length frame that makes StreamReceiver print its total. Both ends print the byte
  // count and digest in the same form, so the two lines can be compared.
  ACE_Message_Block* end = new ACE_Message_Block(static_cast<size_t>(0));
  bool ok = put(end);
  end->release();
  if (ok) printLine("sent " + std::to_string(total) + " bytes sha256 " + hash.hex());
}

// Opens a link of type to the node at "ip:tcp:udp" (numbers only): the TCP
// port for a TCP link, else the UDP port. The link with the creator's
// reference, or null (a line on stderr).
P2P::Network::P2PLink* openLink(P2P::Network::NetworkController* net, const std::string& target, int type) {
  P2P::Network::Proto_Addr peer;
  // setAddr returns 0 on success; an address whose IP comes out as 0 is refused as well.
  if (peer.setAddr(target.c_str(), false) != 0 || peer.getIntIP() == 0) {
    std::fprintf(stderr, "--link %s: not an address of the form A.B.C.D:TCP:UDP\n", target.c_str());
    return nullptr;
  }
  std::vector<P2P::Network::Proto_Addr> rs;
  net->getRsRdcManager()->getAllRS(true, rs);
  // For "A.B.C.D:4000:5000" a TCP link goes to port 4000, the other types to 5000.
  const ACE_INET_Addr address = type == P2P::Network::P2PLink::LINK_TCP ? peer.getTCPAddr() : peer.getUDPAddr();
  // Nothing known of the peer's firewall or NAT yet.
  P2P::Network::P2PLink* link = P2P::Network::LinkManager::instance()->createLink(
      rs, address, static_cast<P2P::Network::P2PLink::LINKTYPE>(type), 0, 0, nullptr);
  if (link == nullptr) std::fprintf(stderr, "--link %s: the link of type %d could not be opened\n", target.c_str(), type);
  return link;
}

}  // namespace

int main(int argc, char** argv) {
  zvtools::HostArgs args;
  std::string linkTarget;
  int linkType = 1;
  std::string sendPath;
  for (int i = 1; i < argc; ++i) {
    // The shared host options get the first look at each argument; only what they neither take nor
    // reject reaches the tests below.
    const zvtools::HostArgResult shared = zvtools::takeHostArg(argc, argv, i, args);
    if (shared == zvtools::HOST_ARG_TAKEN) continue;
    if (shared == zvtools::HOST_ARG_BAD) {
      usage(argv[0]);
      return 2;
    }
    // An option that needs a value but stands last fails the i + 1 test and ends in the usage
    // branch with exit code 2.
    if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
      linkTarget = argv[++i];
    } else if (std::strcmp(argv[i], "--link-type") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long t = std::strtol(argv[++i], &end, 10);
      // "2x" is refused because end stops at the x, and an empty value because it converts to 0.
      // The range check also guards the cast to LINKTYPE in openLink.
      if (end == nullptr || *end != '\0' || t < 1 || t > 3) {
        usage(argv[0]);
        return 2;
      }
      linkType = static_cast<int>(t);
    } else if (std::strcmp(argv[i], "--send") == 0 && i + 1 < argc) {
      sendPath = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(argv[0]);
      return 0;
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  // A reference, so the default and the trailing slash set below are written back into args.
  std::string& workdir = args.workdir;
  const std::string& rs = args.rs;
  if (workdir.empty()) workdir = zv::platform::userDataDir() + "/zvnode";
  if (!zv::platform::makeDirs(workdir, 0700)) {
    std::fprintf(stderr, "cannot create working directory %s\n", workdir.c_str());
    return 1;
  }
  // back() needs a non-empty string, which the default above ensures.
  if (workdir.back() != '/') workdir += '/';

  sigset_t stops;
  // Comes before startApp and the sender thread because a new thread inherits the signal mask of
  // the one that creates it.
  zvtools::installConsoleStop(stops);

  std::wstring wdir = zv::platform::fromUtf8(workdir);
  if (P2P::Util::ZVApp::startApp(wdir.c_str(), nullptr, nullptr, static_cast<P2P::Util::START_AS_ROLE>(args.role),
                                 nullptr, 0) != 0)
    return 1;
  std::printf("P2P core version %s (%s)\n", P2P::Util::ZVApp::getP2PCoreStrVersion().c_str(),
              P2P::Util::ZVApp::getP2PCoreLabel());
  std::printf("working directory %s\n", zv::platform::toUtf8(P2P::Util::ZVApp::getWorkingDirectory()).c_str());
  // stdout is fully buffered when it is a pipe or a file; the flush makes these lines appear now.
  std::fflush(stdout);

  zvtools::defaultLocalIp(args.ip);
  // Set before ini(), so that state changes during the start are printed too.
  P2P::Network::P2PLink::setStateObserver(&printLinkState);
  P2P::Network::NetworkController* net = P2P::Network::NetworkController::instance();
  // Success is 1 here, but 0 for startApp. After a failure both fini() and stopApp() still run.
  if (net == nullptr || net->ini(rs.empty() ? nullptr : rs.c_str()) != 1) {
    std::fprintf(stderr, "Failed to start the network controller\n");
    if (net != nullptr) net->fini();
    P2P::Util::ZVApp::stopApp();
    return 1;
  }
  P2P::Network::NodeInformation* node = P2P::Network::NodeInformation::instance();
  std::printf("node %s on %s\n", node->getUUID_cstr(), node->getLocalAddr().getAddrStr());
  std::fflush(stdout);
  // If the link can't be opened, the node still runs, just without it.
  P2P::Network::P2PLink* link = linkTarget.empty() ? nullptr : openLink(net, linkTarget, linkType);
  std::atomic<bool> stopSending(false);
  std::thread sender;
  // The path is copied into the thread, while std::cref makes it watch this very flag. Without a
  // link, --send has no effect.
  if (link != nullptr && !sendPath.empty()) sender = std::thread(sendFile, link, sendPath, std::cref(stopSending));

  // Changes the mask of the main thread only, and only for the time of wait().
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  P2P::Util::ZVApp::wait();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  // The order matters: the flag ends the sender's loops, and join() waits until it has stopped
  // using link, a plain pointer covered by the reference released next. Destroying a thread that
  // is still joinable would terminate the process.
  stopSending = true;
  if (sender.joinable()) sender.join();
  if (link != nullptr) link->release_ref();
  net->fini();
  // Cleared after fini(), so links that change state while the network stops are still printed.
  P2P::Network::P2PLink::setStateObserver(nullptr);
  P2P::Util::ZVApp::stopApp();
  return 0;
}
