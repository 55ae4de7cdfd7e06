#ifndef ZV_TESTS_PROCESSLOGCAPTURE_H
#define ZV_TESTS_PROCESSLOGCAPTURE_H

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Backend.h>
#include <ace/Log_Record.h>

#include <mutex>
#include <string>

namespace zvtest {

// Collects what every thread of the process logs through ACE while it lives
// (ACE's custom back end and its flags are process-wide), for messages logged
// on threads a test does not own: the command timer, message loops, the log
// server. One at a time.
class ProcessLogCapture : public ACE_Log_Msg_Backend {
 public:
  ProcessLogCapture() {
    previous_ = ACE_Log_Msg::msg_backend(this);
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::CUSTOM);
  }
  ~ProcessLogCapture() override {
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::CUSTOM);
    ACE_Log_Msg::msg_backend(previous_);
  }
  std::string text() {
    std::lock_guard<std::mutex> g(lock_);
    return text_;
  }
  // How often needle occurs in what was logged.
  int count(const std::string& needle) {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + needle.size())) ++n;
    return n;
  }

  int open(const ACE_TCHAR*) override { return 0; }
  int reset() override { return 0; }
  int close() override { return 0; }
  ssize_t log(ACE_Log_Record& record) override {
    std::lock_guard<std::mutex> g(lock_);
    text_ += record.msg_data();
    return 0;
  }

 private:
  ACE_Log_Msg_Backend* previous_ = nullptr;
  std::mutex lock_;
  std::string text_;
};

}  // namespace zvtest

#endif
