#ifndef ZV_UTIL_TIMECONSUMER_H
#define ZV_UTIL_TIMECONSUMER_H

#include <ace/Log_Priority.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <string>

namespace P2P {
namespace Util {

// An elapsed-time probe placed around work to time it, on the core's wall
// clock. One probe belongs to one thread; the switch for all probes is global.
class TimeConsumer {
 public:
  // Not started; takes the start time when probes are enabled.
  explicit TimeConsumer(ACE_Log_Priority priority = LM_DEBUG);
  // Started with label; takes the start time when probes are enabled.
  explicit TimeConsumer(const std::wstring& label, ACE_Log_Priority priority = LM_DEBUG);
  ~TimeConsumer();

  // When enabled: keeps label, marks the probe started, takes the start time.
  void start(const std::wstring& label);
  // Milliseconds since the start time; -1 when disabled, not started, or no start time was taken.
  long consume();
  // When enabled: marks the probe stopped.
  void end();

  const std::wstring& label() const { return m_label; }

  // Switches every probe on or off (on at load).
  static void enable(bool on);
  static bool enable();

  static std::atomic<bool> m_bEnable;

 private:
  ACE_Time_Value m_start;
  std::wstring m_label;
  bool m_started;
  ACE_Log_Priority m_priority;
};

}  // namespace Util
}  // namespace P2P

#endif
