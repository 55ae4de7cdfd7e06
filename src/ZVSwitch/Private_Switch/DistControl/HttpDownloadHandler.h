#ifndef ZV_SWITCH_HTTPDOWNLOADHANDLER_H
#define ZV_SWITCH_HTTPDOWNLOADHANDLER_H

#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Time_Value.h>

#include <string>

#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Switch {

class InterProcessComm;

// Serves package data of CDS nodes to a local process over its channel. For
// now it starts nothing: its texts stay empty and its flags false. Host
// thread for init and fini; the getters from any thread.
class HttpDownloadHandler {
 public:
  HttpDownloadHandler();
  virtual ~HttpDownloadHandler() {}
  static HttpDownloadHandler* instance();

  // 0; the channel stays the caller's.
  int init(InterProcessComm* channel);
  void fini();

  bool finishing() const { return finishing_; }
  std::string getLoginToken() const { return loginToken_; }
  std::string getUsrID() const { return userID_; }
  std::string getCdsID() const { return cdsID_; }
  std::string getHostID() const { return hostID_; }

 private:
  HttpDownloadHandler(const HttpDownloadHandler&) = delete;
  HttpDownloadHandler& operator=(const HttpDownloadHandler&) = delete;

  std::string loginToken_;
  std::string userID_;
  std::string cdsID_;
  std::string hostID_;
  ACE_Time_Value firstStamp_;
  ACE_Time_Value secondStamp_;
  char* request_;
  bool finishing_;
  bool secondFlag_;
};

typedef P2P::System::P2P_Singleton<HttpDownloadHandler, ACE_Recursive_Thread_Mutex> HttpDownloadHandlerSingleton;

}  // namespace Switch
}  // namespace P2P

#endif
