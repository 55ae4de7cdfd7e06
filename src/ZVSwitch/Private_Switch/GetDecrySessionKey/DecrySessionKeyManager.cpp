#include "Private_Switch/GetDecrySessionKey/DecrySessionKeyManager.h"

#include <ace/Log_Msg.h>
#include <ace/Message_Block.h>

#include <algorithm>

#include "Private_Network/Cmd/CmdSmartPt.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/Cmd/CmdDecrySessionKey.h"
#include "Private_Switch/Ground/SwitchServices.h"
#include "Private_Switch/SessionKeyEDcry/SessionKeyEDcry.h"
#include "Private_System/SystemTimer.h"
#include "platform/Clock.h"

namespace P2P {
namespace Switch {

using P2P::SecurityAPI::PKIKey;
using P2P::SecurityAPI::SecurityManager;
using P2P::SecurityAPI::SessionKey;

DecrySessionKeyManager::DecrySessionKeyManager() : DecrySessionKeyManager(true) {}

DecrySessionKeyManager::DecrySessionKeyManager(bool queued)
    : m_mode(SessionKey::MODE_CBC),
      m_type(SessionKey::KEY_RC4),
      m_queued(queued),
      m_sessionKeyByClient(nullptr),
      m_pkiLength(0) {}

DecrySessionKeyManager::DecrySessionKeyManager(const DecrySessionKeyManager& other)
    : m_mode(other.m_mode),
      m_type(other.m_type),
      m_queued(other.m_queued),
      m_sessionKeyByClient(other.m_sessionKeyByClient),
      m_pkiContent(other.m_pkiContent),
      m_pkiLength(other.m_pkiLength),
      m_uuid(other.m_uuid) {}

DecrySessionKeyManager& DecrySessionKeyManager::operator=(const DecrySessionKeyManager& other) {
  m_mode = other.m_mode;
  m_type = other.m_type;
  m_queued = other.m_queued;
  m_sessionKeyByClient = other.m_sessionKeyByClient;
  m_pkiContent = other.m_pkiContent;
  m_pkiLength = other.m_pkiLength;
  m_uuid = other.m_uuid;
  return *this;
}

DecrySessionKeyManager::~DecrySessionKeyManager() {}

void DecrySessionKeyManager::setUUID(const std::string& uuid) { m_uuid = uuid; }

void DecrySessionKeyManager::SetSessionType(SESSIONKEYTYPE type) { m_type = type; }

void DecrySessionKeyManager::SetSessionMode(SESSIONKEYMODE mode) { m_mode = mode; }

void DecrySessionKeyManager::SetSessionEncryByClientKey(ACE_Message_Block* key) { m_sessionKeyByClient = key; }

ACE_Message_Block* DecrySessionKeyManager::GetSessionEncryByServerKey() { return m_sessionKeyByClient; }

int DecrySessionKeyManager::RequestRSDecrySessionKey(std::vector<P2P::Network::Proto_Addr>* list) {
  if (m_sessionKeyByClient == nullptr || m_sessionKeyByClient->length() == 0) {
    ACE_ERROR((LM_ERROR, "parameter is not enough"));
    return -1;
  }
  std::vector<P2P::Network::Proto_Addr> rs;
  SessionKeyEDcry::rsListOf(list, rs);
  if (rs.empty()) {
    ACE_ERROR((LM_ERROR, "no RS addr"));
    return -1;
  }

  SecurityManager* security = SecurityManager::instance();
  PKIKey* key = security->createPKIKey(SessionKeyEDcry::TMP_KEY_BITS);
  int length = 0;
  bool exported = key != nullptr && key->getRSAPublicKey(nullptr, &length) == 1 && length > 0;
  if (exported) {
    m_pkiContent.assign(static_cast<size_t>(length), 0);
    exported = key->getRSAPublicKey(m_pkiContent.data(), &length) == 1;
  }
  auto dropKey = [&]() {
    m_pkiContent.clear();
    m_pkiLength = 0;
    security->destroyPKIKey(key);
    key = nullptr;
  };
  if (!exported) {
    ACE_ERROR((LM_ERROR, "get server pki key error"));
    dropKey();
    return -1;
  }
  m_pkiLength = length;

  const bool viaQueue = m_queued && P2P::Network::NodeInformation::instance()->hasUDPFirewall(rs);
  const int wrappedLength = static_cast<int>(m_sessionKeyByClient->length());
  std::vector<CmdDecrySessionKey*> kept;
  bool taken = false;
  for (const P2P::Network::Proto_Addr& server : rs) {
    CmdDecrySessionKey* cmd = CmdDecrySessionKey::newRequest(m_pkiContent.data(), m_pkiLength,
                                                             m_sessionKeyByClient->rd_ptr(), wrappedLength,
                                                             static_cast<uint8_t>(m_type), m_uuid);
    // A request we wait for is opened here with our own key pair.
    const bool wait = !m_queued;
    cmd->setSenderImportsAnswer(wait);
    if (viaQueue) {
      // Behind a UDP firewall the request waits for a TCP connection to the
      // server; the queue takes our reference and nothing is waited for.
      SwitchServices* controller = switchServices();
      if (controller != nullptr)
        taken = controller->addAsyncCmdInMap(rs, server.getTCPAddr(), false, cmd) >= 0;
      else
        cmd->release();
      break;
    }
    P2P::Network::CmdSmartPt held(cmd);
    if (P2P::Network::NetworkUtil::sendRequestCmd(rs, held, server, 0, 0, 0, nullptr) < 0) continue;
    taken = true;
    if (wait) {
      cmd->addref();
      kept.push_back(cmd);
    }
    break;
  }
  if (!taken) {
    dropKey();
    return -1;
  }

  bool obtained = false;
  const ACE_Time_Value start = P2P::System::SystemTimer::gettimeofday();
  while (!kept.empty() && !obtained) {
    bool allEnded = true;
    for (CmdDecrySessionKey* cmd : kept) {
      const int state = cmd->getResponseState();
      if (state == 0) {
        allEnded = false;
        continue;
      }
      if (state != 2 || cmd->getresultSessKey() == nullptr) continue;
      ACE_Message_Block* answered = cmd->getresultSessKey();
      SessionKey* opened = nullptr;
      if (answered->length() > 0)
        opened = security->createSessionKey(answered->rd_ptr(), static_cast<unsigned>(answered->length()), m_type,
                                            m_mode, key, nullptr, 0);
      // A key that does not open is not stored: it would bar the uuid for good.
      if (opened != nullptr) {
        SessionKeyEDcry::instance()->setuuidmap(m_uuid, SessionKeyEDcry::share(opened));
        obtained = true;
        break;
      }
    }
    if (obtained || allEnded) break;
    const ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
    // -= rather than ACE's free operator-, which would join the library's exported symbols.
    ACE_Time_Value elapsed = now;
    elapsed -= start;
    if (now < start || elapsed.msec() > WAIT_MS) break;
    zv::platform::sleepMs(POLL_MS);
  }
  for (CmdDecrySessionKey* cmd : kept) cmd->release();
  dropKey();
  return obtained ? 0 : 1;
}

}  // namespace Switch
}  // namespace P2P
