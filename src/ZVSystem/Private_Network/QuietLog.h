#ifndef ZV_NETWORK_QUIETLOG_H
#define ZV_NETWORK_QUIETLOG_H

// While it lives (and when quiet), what the calling thread logs through ACE
// reaches neither its log callback (the node's log files and server) nor its
// stream, nor the standard error the log keeps for threads without a
// callback; all come back at the end. ACE's flags are process-wide, so the
// thread's own destinations are what is taken away. For the detail lines of
// a sender already counted by a LogTally. Calling thread only.

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>

#include "Private_Util/LogCallback.h"

namespace P2P {
namespace Network {

class QuietLog {
 public:
  explicit QuietLog(bool quiet) : quiet_(quiet), callback_(nullptr), stream_(nullptr), wasQuiet_(false) {
    if (!quiet_) return;
    wasQuiet_ = P2P::Util::LogCallback::quietThread(true);
    ACE_Log_Msg* msg = ACE_LOG_MSG;
    callback_ = msg->msg_callback(nullptr);
    stream_ = msg->msg_ostream();
    // The one-argument form leaves the thread's ownership of its stream alone.
    msg->msg_ostream(nullptr);
  }
  ~QuietLog() {
    if (!quiet_) return;
    ACE_Log_Msg* msg = ACE_LOG_MSG;
    msg->msg_callback(callback_);
    msg->msg_ostream(stream_);
    P2P::Util::LogCallback::quietThread(wasQuiet_);
  }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

 private:
  const bool quiet_;
  ACE_Log_Msg_Callback* callback_;
  ACE_OSTREAM_TYPE* stream_;
  bool wasQuiet_;
};

}  // namespace Network
}  // namespace P2P

#endif
