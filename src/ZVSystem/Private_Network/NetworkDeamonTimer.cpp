#include "Private_Network/NetworkDeamonTimer.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdlib.h>

#include <string>
#include <vector>

#include "Private_Network/NetworkController.h"
#include "Private_Network/NetworkUtil.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/ProtoUtil.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_System/SystemTimer.h"
#include "Private_System/TimeElapsed.h"
#include "platform/Clock.h"

namespace P2P {
namespace Network {

using P2P::System::SystemTimer;

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

unsigned int millisecondsNow() {
  ACE_UINT64 ms = 0;
  SystemTimer::gettimeofday().msec(ms);
  return static_cast<unsigned int>(ms);
}

}  // namespace

NetworkDeamonTimer::NetworkDeamonTimer(NetworkController* controller)
    : m_controller(controller),
      m_tcpPort(0),
      m_udpPort(0),
      m_timerID(-1),
      m_reportTime(SystemTimer::gettimeofday()),
      m_lifeTimeCheckTime(m_reportTime),
      m_rsReloadTime(ACE_Time_Value::zero),
      m_rsReloadInterval(0),
      m_isRS(false),
      m_stopped(false) {}

NetworkDeamonTimer::~NetworkDeamonTimer() {
  if (m_timerID != -1) stop();
}

int NetworkDeamonTimer::start() {
  NodeInformation* node = NodeInformation::instance();
  if (node != nullptr) {
    m_tcpPort = node->getLocalTCPPort();
    m_udpPort = node->getLocalUDPPort();
    m_isRS = (node->getType() & NodeInformation::TYPE_RS) != 0;
  }
  const ACE_Time_Value now = SystemTimer::gettimeofday();
  m_reportTime = now;
  m_lifeTimeCheckTime = now;
  {
    Guard guard(m_tickLock);
    m_stopped = false;
  }
  SystemTimer* timer = SystemTimer::instance();
  m_timerID = timer != nullptr ? timer->schedule(this, nullptr, now, ACE_Time_Value(1)) : -1;
  return m_timerID == -1 ? -1 : 0;
}

void NetworkDeamonTimer::stop() {
  SystemTimer* timer = SystemTimer::instance();
  if (timer != nullptr && m_timerID != -1) timer->cancel(m_timerID);
  m_timerID = -1;
  // A tick already running finishes first; a tick that still slips in finds
  // the timer stopped.
  Guard guard(m_tickLock);
  m_stopped = true;
}

int NetworkDeamonTimer::handle_timeout(const ACE_Time_Value&, const void*) {
  Guard guard(m_tickLock);
  if (m_stopped || m_controller == nullptr || m_controller->isShuttingDown()) return 0;
  retryListeners();
  reportReactors();
  checkLifeTime();
  reloadRS();
  return 0;
}

// ---- Listeners ----

void NetworkDeamonTimer::retryListeners() { retryListeners(millisecondsNow()); }

void NetworkDeamonTimer::retryListeners(unsigned int seed) {
  if (m_controller->isFixedPort()) return;
  if (m_controller->getTCPAcceptor() == nullptr) retryOne(&m_tcpPort, &seed, true);
  if (m_controller->getUDPCmdTransportLayer() == nullptr) retryOne(&m_udpPort, &seed, false);
}

void NetworkDeamonTimer::retryOne(int* candidate, unsigned int* seed, bool tcp) {
  ProtoUtil* util = ProtoUtil::instance();
  for (int attempt = 0; attempt < ATTEMPTS_PER_TICK; ++attempt) {
    *candidate += ACE_OS::rand_r(seed) % PORT_STEP;
    const int port = *candidate % PORT_MODULO;
    if (port == 0 || (util != nullptr && util->isMMPort(static_cast<uint16_t>(port)))) continue;
    const int rc = tcp ? m_controller->startListener(port) : m_controller->startUDPListener(port);
    if (rc == 1) return;
  }
}

// ---- Reports and life times ----

void NetworkDeamonTimer::reportReactors() {
  if (!P2P::System::isTimeElapsed(m_reportTime, REPORT_MS)) return;
  m_reportTime = SystemTimer::gettimeofday();
  m_controller->dumpReactorInformation(LM_INFO);
}

void NetworkDeamonTimer::checkLifeTime() {
  if (!P2P::System::isTimeElapsed(m_lifeTimeCheckTime, LIFETIME_CHECK_MS)) return;
  m_lifeTimeCheckTime = SystemTimer::gettimeofday();
  m_controller->checkConnectionLifeTime();
}

// ---- RS list ----

void NetworkDeamonTimer::reloadRS() {
  if (m_isRS || !m_controller->isInService()) return;
  RsRdcManager* servers = m_controller->getRsRdcManager();
  if (servers->getRSSize() != 0) return;
  if (!P2P::System::isTimeElapsed(m_rsReloadTime, m_rsReloadInterval)) return;

  const uint64_t started = zv::platform::monotonicMs();
  m_rsReloadTime = SystemTimer::gettimeofday();
  std::string text = m_controller->getServerText();
  if (text.empty()) text = m_controller->getDefaultRS();
  std::vector<Proto_Addr> list;
  if (text.empty()) {
    ACE_ERROR((LM_ERROR, "No config RS"));
  } else {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    // May look host names up: a configured text, on the timer thread.
    NetworkUtil::getAddrFromStr(copy.data(), list);
  }
  if (!list.empty()) servers->setRS(list);
  m_rsReloadInterval = static_cast<uint32_t>(3 * (zv::platform::monotonicMs() - started));
}

}  // namespace Network
}  // namespace P2P
