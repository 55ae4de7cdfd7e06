/*
 * Keeps the state that transports have in common, with plain defaults for reading and setting it.
 * Both fresh constructors start a transport as short-lived and not connected, so it falls under
 * the age limit until aliveType marks it long-lived. The age test here only answers; closing an
 * expired transport is left to its caller. Sending, closing and reference counting come from the
 * derived classes.
 */
#include "Private_Network/TransportLayer.h"

#include <cstdlib>

#include "Private_System/SystemTimer.h"
#include "Private_System/ZVIdentity.h"

namespace P2P {
namespace Network {

namespace {

uint32_t nextTransportId() {
  P2P::System::ZVIdentity* identity = P2P::System::ZVIdentity::instance();
  // Without a counter the id is 0, so transports built in that state share it.
  return identity != nullptr ? identity->next() : 0;
}

}  // namespace

TransportLayer::TransportLayer()
    : m_id(nextTransportId()),
      m_lastError(0),
      m_callBack(nullptr),
      m_created(P2P::System::SystemTimer::gettimeofday()),
      m_alive(ALIVE_SHORT),
      m_conState(STATE_NOT_CONNECTED) {}

TransportLayer::TransportLayer(TransportLayerCallBack* callBack)
    : m_id(static_cast<uint32_t>(std::abs(std::rand()))),
      m_lastError(0),
      m_callBack(callBack),
      m_created(P2P::System::SystemTimer::gettimeofday()),
      m_alive(ALIVE_SHORT),
      m_conState(STATE_NOT_CONNECTED) {}

// Atomics cannot be copied, so each is loaded on its own: the copy is no single snapshot if
// another thread writes to other meanwhile.
TransportLayer::TransportLayer(const TransportLayer& other)
    : m_id(other.m_id),
      m_lastError(other.m_lastError.load()),
      m_callBack(other.m_callBack),
      m_created(other.m_created),
      m_alive(other.m_alive.load()),
      m_conState(other.m_conState.load()) {}

TransportLayer& TransportLayer::operator=(const TransportLayer& other) {
  m_id = other.m_id;
  m_lastError = other.m_lastError.load();
  m_callBack = other.m_callBack;
  m_created = other.m_created;
  m_alive = other.m_alive.load();
  m_conState = other.m_conState.load();
  return *this;
}

TransportLayer::~TransportLayer() {}

unsigned int TransportLayer::last_error() { return m_lastError; }

TransportLayer* TransportLayer::getCarrier_tl() { return this; }

void TransportLayer::registerCallBack(TransportLayerCallBack* callBack) { m_callBack = callBack; }

TransportLayerCallBack* TransportLayer::getCallBack() { return m_callBack; }

void TransportLayer::aliveType(unsigned char alive) { m_alive = alive; }

unsigned char TransportLayer::aliveType() { return m_alive; }

TransportLayer::CONNECTIONSTATE TransportLayer::getConState() { return m_conState; }

bool TransportLayer::isShortConnectionTimeOut() {
  if (m_alive != ALIVE_SHORT) return false;
  ACE_Time_Value now = P2P::System::SystemTimer::gettimeofday();
  // A creation time ahead of the clock means the clock was set back: the age
  // cannot be known, so the connection goes rather than living for ever.
  if (m_created > now) return true;
  ACE_Time_Value age = now - m_created;
  // ACE_Time_Value takes seconds and microseconds: 300000 ms gives 300 and 0. An age of exactly
  // 300 s has not timed out yet.
  return age > ACE_Time_Value(SHORT_CONNECTION_LIFE_MS / 1000, (SHORT_CONNECTION_LIFE_MS % 1000) * 1000);
}

}  // namespace Network
}  // namespace P2P
