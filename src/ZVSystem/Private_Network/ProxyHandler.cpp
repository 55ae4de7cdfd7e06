#include "Private_Network/ProxyHandler.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Private_Network/Cmd/CommandManager.h"
#include "Private_Network/NTLMManager.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/MessageManager.h"
#include "platform/Clock.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> HandlerGuard;
typedef ACE_Guard<ACE_Recursive_Thread_Mutex> CallBackGuard;

const char kEmptyLine[] = "\r\n\r\n";
const char kStatusPrefix[] = "HTTP/1.1 ";
const char kContentLength[] = "Content-Length:";
const char kConnectionClose[] = "Proxy-Connection: close";
const char kOfferBasic[] = "Proxy-Authenticate: Basic";
const char kOfferNTLM[] = "Proxy-Authenticate: NTLM";
const char kKeepAliveLines[] = "Connection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n";
// The challenge starts past "Proxy-Authenticate: NTLM" and one space.
const size_t kChallengeSkip = sizeof kOfferNTLM - 1 + 1;
// Bytes 24 to 31 of the CHALLENGE message are the server challenge.
const int kChallengeOffset = 24;
const int kMinChallengeLen = 32;

// The first occurrence of needle in [text, text+length), or -1. The header
// may hold zero bytes, so no C string search.
long findIn(const char* text, size_t length, const char* needle) {
  const size_t n = std::strlen(needle);
  const char* end = text + length;
  const char* at = std::search(text, end, needle, needle + n);
  return at == end ? -1 : static_cast<long>(at - text);
}

// atoi's reading of the decimal number at text (zero-terminated), kept
// within int: atoi itself has no defined result past that range.
int readInt(const char* text) {
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > 2147483647L) v = 2147483647L;
  if (v < -2147483647L - 1) v = -2147483647L - 1;
  return static_cast<int>(v);
}

// A body length read as atoi reads it (zero-terminated text): false when it
// is negative or there is no number, which would otherwise be taken as about
// 4 GB or as no body.
bool readLength(const char* text, uint32_t& out) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  const int v = readInt(p);
  if (v < 0) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// "countid" lines since the last count was logged, and when that was.
std::atomic<unsigned int> g_countLines{0};
std::atomic<uint64_t> g_countSince{0};

std::string ipText(const Proto_Addr& addr) {
  const unsigned int ip = addr.getIntIP();
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu, ip & 0xFFu);
  return text;
}

std::string base64(const unsigned char* bytes, int length) {
  std::string out(static_cast<size_t>(NTLMManager::base64EncodedLength(length)), '\0');
  const int n = NTLMManager::base64Encode(&out[0], bytes, length);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

// The clock of the back-off: a delayed message of its own. Owned by its
// tunnel, which deregisters it before it goes, so no late message reaches
// a deleted tunnel. Message-loop thread.
class ProxyHandler::ReconnectWait : public P2P::System::MessageHandler {
 public:
  static constexpr unsigned int MSG_RECONNECT = 1;

  explicit ReconnectWait(ProxyHandler* tunnel) : tunnel_(tunnel) {}
  ~ReconnectWait() {}
  void onMessage(P2P::System::Message* msg) override {
    if (msg != nullptr && msg->type == MSG_RECONNECT) tunnel_->reconnectDue();
  }

 private:
  ProxyHandler* tunnel_;
};

ProxyHandler::ProxyHandler(std::vector<Proto_Addr>& rs)
    : TransportLayer(),
      tcpHandler(nullptr),
      headerBlock(HEADER_BLOCK_SIZE),
      headerDone(false),
      replyDone(false),
      bodyLeft(0),
      httpStatus(0),
      proxyState(PROXY_INIT),
      userCallBack(nullptr),
      rsList(rs),
      refCount(1),
      credentialsSent(false),
      reconnects(0),
      closed(false),
      connects(0),
      reconnectWait(nullptr) {}

ProxyHandler::~ProxyHandler() {
  if (reconnectWait != nullptr) {
    // Waits for a reconnect under way on a loop thread.
    P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
    if (mm != nullptr && reconnectWait->getMsgHandle() != 0) mm->deRegisterHandler(reconnectWait->getMsgHandle());
    delete reconnectWait;
  }
  TCPSvcHandler* handler = takeTCPHandler();
  if (handler != nullptr) {
    handler->registerCallBack(nullptr);
    handler->release_ref();
  }
}

int ProxyHandler::setProxyInfo(Proto_Addr& to, Proto_Addr& proxy, std::string& proxyUser, std::string& proxyPassword) {
  target = to;
  proxyAddr = proxy;
  user = proxyUser;
  password = proxyPassword;
  const std::string where = ipText(target) + ":" + std::to_string(target.getTCPPort());
  requestText = "CONNECT " + where + " HTTP/1.1\r\n";
  requestText += "Accept: */*\r\n";
  requestText += "Content-Type: text/html\r\n";
  requestText += "Content-length: 0\r\nProxy-Connection: Keep-Alive\r\n";
  requestText += "Host: " + where + "\r\n";
  return 0;
}

int ProxyHandler::start() {
  m_conState = STATE_NOT_CONNECTED;
  if (createTCPHandler() == 0) sendText(requestText + "\r\n");
  return 0;
}

int ProxyHandler::createTCPHandler() {
  ACE_INET_Addr to = proxyAddr.getTCPAddr();
  TCPSvcHandler* handler = nullptr;
  if (NetworkUtil::createTCPConnection(to, handler, false, nullptr, ACE_Time_Value(CONNECT_TIMEOUT_S),
                                       TransportLayer::ALIVE_SHORT) == -1 ||
      handler == nullptr) {
    const ErrorCode e = ErrorCode::getLastErrorCode();
    ACE_ERROR((LM_ERROR, "[ProxyHandler::createTCPHandler]connect to the proxy %C:%d failed, error:%d\n",
               ipText(proxyAddr).c_str(), static_cast<int>(proxyAddr.getTCPPort()), e.getErrorCode()));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, e.getErrorCode());
    return -1;
  }
  handler->registerCallBack(this);
  handler->aliveType(TransportLayer::ALIVE_LONG);
  handler->setFramed(false);
  {
    HandlerGuard guard(handlerLock);
    tcpHandler = handler;
  }
  ++connects;
  credentialsSent = false;
  proxyState = PROXY_CONNECTING;
  // A connect that failed before the tunnel became the callback told nobody.
  if (handler->getConState() == STATE_CLOSED) onStateChange(handler, STATE_CLOSED);
  return 0;
}

int ProxyHandler::detachTCPHandler() {
  TCPSvcHandler* handler = takeTCPHandler();
  if (handler == nullptr) return 0;
  handler->registerCallBack(nullptr);
  // The proxy asked for it to end; nobody else holds it open.
  handler->close_tl();
  handler->release_ref();
  return 0;
}

TCPSvcHandler* ProxyHandler::takeTCPHandler() {
  HandlerGuard guard(handlerLock);
  TCPSvcHandler* handler = tcpHandler;
  tcpHandler = nullptr;
  return handler;
}

TCPSvcHandler* ProxyHandler::connection() {
  HandlerGuard guard(handlerLock);
  if (tcpHandler != nullptr) tcpHandler->addref();
  return tcpHandler;
}

template <typename Call>
int ProxyHandler::withConnection(Call call) {
  TCPSvcHandler* handler = connection();
  if (handler == nullptr) {
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 20);
    return -1;
  }
  const int rc = call(handler);
  handler->release_ref();
  return rc;
}

// ---- As TransportLayer ----

unsigned int ProxyHandler::getMQCount() {
  TCPSvcHandler* handler = connection();
  if (handler != nullptr) {
    handler->getMQCount();
    handler->release_ref();
  }
  return 1;
}

int ProxyHandler::sendData_tl(ACE_Message_Block* data, ACE_INET_Addr*) {
  const int rc = withConnection([&](TCPSvcHandler* handler) { return handler->sendData_tl(data, nullptr); });
  return rc == -1 ? -1 : 0;
}

int ProxyHandler::sendData_tl(Command* command, ACE_INET_Addr*) {
  const int rc = withConnection([&](TCPSvcHandler* handler) { return handler->sendData_tl(command, nullptr); });
  return rc == -1 ? -1 : 0;
}

int ProxyHandler::close_tl() {
  closed = true;
  // A proxied link would otherwise leave a long-lived connection behind.
  TCPSvcHandler* handler = connection();
  if (handler != nullptr) {
    handler->close_tl();
    handler->release_ref();
  }
  return 0;
}

int ProxyHandler::getLocalAddress_tl(ACE_INET_Addr& out) {
  return withConnection([&](TCPSvcHandler* handler) { return handler->getLocalAddress_tl(out); });
}

int ProxyHandler::getq_tl(ACE_Message_Block*& out, ACE_Time_Value* wait) {
  const int rc = withConnection([&](TCPSvcHandler* handler) { return handler->getq_tl(out, wait); });
  return rc == -1 ? -1 : 1;
}

int ProxyHandler::getRemoteAddress_tl(ACE_INET_Addr& out) {
  out = target.getTCPAddr();
  return 1;
}

void ProxyHandler::countLine(const char* what) {
  // Every reference taken or dropped: far too many for the normal log.
  ACE_DEBUG((LM_DEBUG, "countid:%d,%C\n", static_cast<int>(getID()), what));
  const unsigned int lines = ++g_countLines;
  const uint64_t now = zv::platform::monotonicMs();
  uint64_t since = g_countSince.load();
  if (since == 0) {
    g_countSince.compare_exchange_strong(since, now);
    return;
  }
  if (now - since < COUNT_LOG_INTERVAL_MS || !g_countSince.compare_exchange_strong(since, now)) return;
  g_countLines -= lines;
  ACE_DEBUG((LM_INFO, "[ProxyHandler::countid]%u countid lines in the last %u s\n", lines,
             static_cast<unsigned int>((now - since) / 1000)));
}

unsigned int ProxyHandler::addref() {
  countLine("addref");
  ++refCount;
  return 0;
}

unsigned int ProxyHandler::release_ref() {
  countLine("releaseref");
  if (--refCount != 0) return 0;
  // A reply step on a connection already detached, or a reconnect under
  // way, ends first; no later reconnect connects.
  closed = true;
  while (steps.load() != 0) ACE_OS::sleep(ACE_Time_Value(0, 1000));
  TCPSvcHandler* handler = takeTCPHandler();
  if (handler != nullptr) {
    // Waits for a call into the tunnel still running on the reactor thread.
    handler->registerCallBack(nullptr);
    // As the last user of a short-lived connection: it closes once what was
    // queued is written.
    handler->aliveType(TransportLayer::ALIVE_SHORT);
    handler->release_ref();
  }
  countLine("delete");
  delete this;
  return 0;
}

TransportLayer* ProxyHandler::getCarrier_tl() {
  HandlerGuard guard(handlerLock);
  return tcpHandler != nullptr ? static_cast<TransportLayer*>(tcpHandler) : this;
}

void ProxyHandler::registerCallBack(TransportLayerCallBack* callBack) {
  TCPSvcHandler* handler = connection();
  if (handler == nullptr) {
    userCallBack = callBack;
    return;
  }
  {
    CallBackGuard guard(handler->callBackMutex());
    userCallBack = callBack;
  }
  handler->release_ref();
}

// ---- As TransportLayerCallBack ----

int ProxyHandler::handle_data(ACE_Message_Block* data, TransportLayer* from, ACE_INET_Addr* peer) {
  if (proxyState == PROXY_OPEN) {
    TransportLayerCallBack* receiver = userCallBack;
    if (receiver != nullptr) receiver->handle_data(data, from, peer);
    return 0;
  }
  if (data == nullptr) return 0;
  ++steps;
  const int rc = readReply(data->rd_ptr(), data->length());
  --steps;
  return rc;
}

int ProxyHandler::handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) {
  TransportLayerCallBack* receiver = userCallBack;
  if (receiver != nullptr) return receiver->handle_command(command, from, peer);
  CommandManager* manager = CommandManager::instance();
  // The tunnel may be released by what the command does: nothing of it is
  // touched after this call.
  return manager != nullptr ? manager->handleCommand(command, this, peer) : -1;
}

void ProxyHandler::onStateChange(TransportLayer* from, TransportLayer::CONNECTIONSTATE state) {
  // Without this a tunnel whose proxy never answered would look as if still
  // opening for ever, and a link closing over it would wait for ever; an
  // open one would look open until its user's health check.
  if (state != STATE_CLOSED) return;
  {
    HandlerGuard guard(handlerLock);
    if (from != tcpHandler) return;
  }
  if (proxyState != PROXY_OPEN) proxyState = PROXY_FAILED;
  m_conState = STATE_CLOSED;
}

void ProxyHandler::fail() {
  proxyState = PROXY_FAILED;
  // A caller waiting for the tunnel stops at once.
  m_conState = STATE_CLOSED;
}

int ProxyHandler::do_error(TransportLayer*, ErrorCode error) {
  ACE_ERROR((LM_ERROR, "close tl,remote ip %s\n", ipText(target).c_str()));
  set_last_error_tl(static_cast<unsigned int>(error.getErrorCode()));
  proxyState = PROXY_FAILED;
  m_conState = STATE_CLOSED;
  return 1;
}

// ---- The reply reader ----

void ProxyHandler::resetReply() {
  headerBlock.reset();
  headerDone = false;
  replyDone = false;
  bodyLeft = 0;
}

int ProxyHandler::readReply(const char* piece, size_t length) {
  // A read that brought nothing (would block, or the end of the stream).
  if (length == 0) return 0;
  // Bytes behind a 200 reply: the tunnel's first stream bytes.
  const char* streamStart = nullptr;
  size_t streamLength = 0;
  if (!headerDone) {
    const size_t before = headerBlock.length();
    // The header's terminating zero must fit too.
    if (headerBlock.space() <= 1) return 0;
    const size_t take = std::min(length, headerBlock.space() - 1);
    std::memcpy(headerBlock.wr_ptr(), piece, take);
    headerBlock.wr_ptr(take);
    // The empty line may have begun in the previous piece.
    const size_t from = before >= 3 ? before - 3 : 0;
    const long at = findIn(headerBlock.rd_ptr() + from, headerBlock.length() - from, kEmptyLine);
    if (at < 0) {
      // A piece that does not fit is not stored.
      if (take < length) headerBlock.wr_ptr(headerBlock.rd_ptr() + before);
      return 0;
    }
    const size_t headerLen = from + static_cast<size_t>(at) + 4;
    // What the piece holds past the header, counted in the piece: a piece
    // longer than the block may end the header early in it.
    const size_t past = length - (headerLen - before);
    headerBlock.wr_ptr(headerBlock.rd_ptr() + headerLen);
    *headerBlock.wr_ptr() = '\0';
    headerDone = true;
    bodyLeft = 0;
    const char* header = headerBlock.rd_ptr();
    const long cl = findIn(header, headerLen, kContentLength);
    // One character after the colon is skipped, where a space is expected;
    // the header ends with its empty line, so both stay inside it.
    if (cl >= 0 && !readLength(header + cl + sizeof kContentLength, bodyLeft)) {
      ACE_ERROR((LM_ERROR, "[ProxyHandler::handle_data]bad Content-Length in the reply of the proxy %C\n",
                 ipText(proxyAddr).c_str()));
      fail();
      return -1;
    }
    if (past > bodyLeft) {
      const bool ok = std::memcmp(header, kStatusPrefix, sizeof kStatusPrefix - 1) == 0 &&
                      readInt(header + sizeof kStatusPrefix - 1) == 200;
      if (!ok) return -1;
      // The far end may speak as soon as the tunnel stands: its first
      // frames can share a read with the proxy's answer.
      streamStart = piece + (length - (past - bodyLeft));
      streamLength = past - bodyLeft;
    }
    bodyLeft -= static_cast<uint32_t>(past - streamLength);
  } else if (!replyDone) {
    if (length > bodyLeft) return 0;
    bodyLeft -= static_cast<uint32_t>(length);
  }
  if (bodyLeft != 0) return 0;
  replyDone = true;
  processReply();
  resetReply();
  if (streamLength != 0 && proxyState == PROXY_OPEN) {
    TCPSvcHandler* handler = connection();
    if (handler != nullptr) {
      if (!handler->unread(streamStart, streamLength)) {
        ACE_ERROR((LM_ERROR, "[ProxyHandler::handle_data]%u stream bytes after the proxy's answer lost\n",
                   static_cast<unsigned int>(streamLength)));
      }
      handler->release_ref();
    }
  }
  return 0;
}

void ProxyHandler::processReply() {
  const char* header = headerBlock.rd_ptr();
  const size_t headerLen = headerBlock.length();
  if (headerLen >= sizeof kStatusPrefix - 1 && std::memcmp(header, kStatusPrefix, sizeof kStatusPrefix - 1) == 0) {
    httpStatus = readInt(header + sizeof kStatusPrefix - 1);
  }
  const bool reconnecting = findIn(header, headerLen, kConnectionClose) >= 0;
  if (reconnecting) {
    // What is built below goes out on the new connection, as on a fresh one.
    detachTCPHandler();
    proxyState = PROXY_CONNECTING;
    credentialsSent = false;
  }
  if (httpStatus == 407) {
    if (credentialsSent) {
      // Sending them again on this connection would only repeat the refusal.
      ACE_ERROR((LM_ERROR, "[ProxyHandler::processReply]the proxy %C refused the credentials\n",
                 ipText(proxyAddr).c_str()));
      fail();
      return;
    }
    std::string request;
    bool withCredentials = false;
    // NTLM first: Basic would send the password as plain Base64 where a
    // safer scheme was offered.
    if (findIn(header, headerLen, kOfferNTLM) >= 0) {
      if (proxyState == PROXY_CONNECTING) {
        request = negotiateRequest();
        proxyState = PROXY_NEGOTIATE_SENT;
      } else if (proxyState == PROXY_NEGOTIATE_SENT) {
        proxyState = PROXY_AUTHENTICATE_SENT;
        request = authenticateRequest();
        withCredentials = true;
      }
    } else if (findIn(header, headerLen, kOfferBasic) >= 0) {
      request = basicRequest();
      proxyState = PROXY_BASIC_SENT;
      withCredentials = true;
    }
    withCredentials = withCredentials && !request.empty();
    if (reconnecting) {
      reconnect(request, withCredentials);
    } else if (!request.empty()) {
      sendText(request);
      credentialsSent = withCredentials;
    }
    return;
  }
  if (reconnecting) reconnect(std::string(), false);
  if (httpStatus == 200) {
    proxyState = PROXY_OPEN;
    TCPSvcHandler* handler = connection();
    if (handler != nullptr) {
      handler->setFramed(true);
      handler->release_ref();
    }
    m_conState = STATE_CONNECTED;
    return;
  }
  fail();
}

void ProxyHandler::reconnect(const std::string& request, bool withCredentials) {
  ++reconnects;
  if (reconnects == 1) {
    // The first comes at once: an NTLM exchange whose challenge closed its
    // connection starts over on a new one.
    const int built = proxyState;
    if (createTCPHandler() == 0 && !request.empty()) {
      // The state of the request, not of a bare new connection.
      proxyState = built;
      sendText(request);
      credentialsSent = withCredentials;
    }
    return;
  }
  const unsigned int doublings = std::min(reconnects - 2, 16u);
  const uint64_t delay = std::min(RECONNECT_FIRST_DELAY_MS << doublings, RECONNECT_MAX_DELAY_MS);
  {
    HandlerGuard guard(handlerLock);
    pendingRequest = request;
    pendingCredentials = withCredentials;
  }
  P2P::System::MessageManager* mm = P2P::System::MessageManager::instance();
  if (reconnectWait == nullptr) {
    reconnectWait = new (std::nothrow) ReconnectWait(this);
    if (reconnectWait != nullptr && (mm == nullptr || mm->registerHandler(reconnectWait) == -1)) {
      delete reconnectWait;
      reconnectWait = nullptr;
    }
  }
  if (reconnectWait == nullptr ||
      mm->postDelay(reconnectWait->getMsgHandle(), static_cast<unsigned int>(delay), ReconnectWait::MSG_RECONNECT,
                    nullptr, true) == -1) {
    fail();
  }
}

void ProxyHandler::reconnectDue() {
  ++steps;
  reconnectStep();
  --steps;
}

void ProxyHandler::reconnectStep() {
  if (closed || proxyState == PROXY_FAILED) return;
  std::string request;
  bool withCredentials = false;
  {
    HandlerGuard guard(handlerLock);
    request.swap(pendingRequest);
    withCredentials = pendingCredentials;
  }
  const int built = proxyState;
  if (createTCPHandler() != 0) return;
  if (closed) {
    // Closed while connecting: nothing else would end this connection.
    detachTCPHandler();
    return;
  }
  if (!request.empty()) {
    proxyState = built;
    sendText(request);
    credentialsSent = withCredentials;
  }
}

int ProxyHandler::sendText(const std::string& text) {
  ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(text.size());
  if (block == nullptr || block->data_block() == nullptr) {
    if (block != nullptr) block->release();
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_ACE, ENOMEM);
    return -1;
  }
  block->copy(text.data(), text.size());
  const int rc = sendData_tl(block, nullptr);
  block->release();
  return rc;
}

std::string ProxyHandler::basicRequest() {
  const std::string credentials = user + ":" + password;
  if (credentials.size() > BASIC_TEXT_LIMIT) {
    ACE_ERROR((LM_ERROR, "encode length out range,len:%d", static_cast<int>(credentials.size())));
    return std::string();
  }
  const std::string header =
      "Proxy-authorization: Basic " +
      base64(reinterpret_cast<const unsigned char*>(credentials.data()), static_cast<int>(credentials.size()));
  if (header.size() > BASIC_TEXT_LIMIT) {
    ACE_ERROR((LM_ERROR, "encode length out range,len:%d", static_cast<int>(header.size())));
    return std::string();
  }
  return requestText + header + "\r\n\r\n";
}

std::string ProxyHandler::negotiateRequest() {
  ACE_Message_Block block(NTLMManager::TYPE1_LEN);
  NTLMManager ntlm;
  if (ntlm.buildType1Message(&block) == -1) return std::string();
  return requestText + kKeepAliveLines + "Proxy-Authorization: NTLM " +
         base64(reinterpret_cast<const unsigned char*>(block.rd_ptr()), static_cast<int>(block.length())) +
         "\r\n" + "\r\n";
}

std::string ProxyHandler::authenticateRequest() {
  const char* header = headerBlock.rd_ptr();
  const size_t headerLen = headerBlock.length();
  const long offer = findIn(header, headerLen, kOfferNTLM);
  const long cr = offer < 0 ? -1 : findIn(header + offer, headerLen - static_cast<size_t>(offer), "\r");
  if (cr < 0) {
    ACE_ERROR((LM_ERROR, "cant found \r,content:%C", header));
    return std::string();
  }
  const size_t begin = static_cast<size_t>(offer) + kChallengeSkip;
  const size_t end = static_cast<size_t>(offer + cr);
  const int textLen = end > begin ? static_cast<int>(end - begin) : 0;
  std::vector<unsigned char> decoded(static_cast<size_t>(textLen / 4 + 1) * 3);
  const int n =
      textLen > 0 ? NTLMManager::base64Decode(decoded.data(), static_cast<int>(decoded.size()), header + begin, textLen)
                  : 0;
  if (n < kMinChallengeLen) {
    ACE_ERROR((LM_ERROR, "[ProxyHandler::authenticateRequest]the NTLM challenge has %d bytes, fewer than %d\n",
               n < 0 ? 0 : n, kMinChallengeLen));
    return std::string();
  }
  NTLMManager ntlm;
  std::memcpy(ntlm.challenge, decoded.data() + kChallengeOffset, sizeof ntlm.challenge);
  if (ntlm.setCredentials(user, password) == -1) return std::string();
  char text[1024];
  const int len = ntlm.buildType3Message(text, static_cast<int>(sizeof text));
  if (len <= 0) return std::string();
  return requestText + kKeepAliveLines + "Proxy-Authorization: " + "NTLM " + std::string(text, static_cast<size_t>(len)) +
         "\r\n\r\n";
}

}  // namespace Network
}  // namespace P2P
