#ifndef ZV_TESTS_LOGCAPTURE_H
#define ZV_TESTS_LOGCAPTURE_H

#include <ace/Log_Msg.h>

#include <sstream>
#include <string>

namespace zvtest {

// Collects what the calling thread logs through ACE while it lives.
class LogCapture {
 public:
  LogCapture() {
    ACE_LOG_MSG->msg_ostream(&stream_, false);
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::OSTREAM);
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::STDERR);
  }
  ~LogCapture() {
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::OSTREAM);
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::STDERR);
    ACE_LOG_MSG->msg_ostream(nullptr, false);
  }
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

}  // namespace zvtest

#endif
