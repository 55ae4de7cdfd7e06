#include "Private_Util/TimeConsumer.h"

#include "platform/Clock.h"

namespace P2P {
namespace Util {

std::atomic<bool> TimeConsumer::m_bEnable{true};

TimeConsumer::TimeConsumer(ACE_Log_Priority priority)
    : m_start(ACE_Time_Value::zero), m_started(false), m_priority(LM_DEBUG) {
  if (m_bEnable.load()) {
    m_start = zv::platform::wallClock();
    m_priority = priority;
  }
}

TimeConsumer::TimeConsumer(const std::wstring& label, ACE_Log_Priority priority)
    : m_start(ACE_Time_Value::zero), m_label(label), m_started(true), m_priority(LM_DEBUG) {
  if (m_bEnable.load()) {
    m_start = zv::platform::wallClock();
    m_priority = priority;
  }
}

TimeConsumer::~TimeConsumer() {}

void TimeConsumer::start(const std::wstring& label) {
  if (!m_bEnable.load()) return;
  m_label = label;
  m_started = true;
  m_start = zv::platform::wallClock();
}

long TimeConsumer::consume() {
  // A probe made while disabled has no start time; its elapsed time would be since 1970.
  if (!m_bEnable.load() || !m_started || m_start == ACE_Time_Value::zero) return -1;
  return static_cast<long>((zv::platform::wallClock() - m_start).msec());
}

void TimeConsumer::end() {
  if (m_bEnable.load()) m_started = false;
}

void TimeConsumer::enable(bool on) { m_bEnable.store(on); }

bool TimeConsumer::enable() { return m_bEnable.load(); }

}  // namespace Util
}  // namespace P2P
