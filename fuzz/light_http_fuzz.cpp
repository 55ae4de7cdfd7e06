// Web servers lie outside the system: their answers, gathered in TCP chunks
// of any size, go through the status and body parser and the source and task
// record parsers.
#include <ace/Log_Msg.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "Private_NetServer/LightHTTP.h"

namespace P2P {
namespace NetServer {
class LightHTTPProbe {
 public:
  static void run(const uint8_t* data, size_t size) {
    // An exact allocation, so a read past the answer's zero is caught.
    std::unique_ptr<char[]> answer(new char[size + 1]);
    std::memcpy(answer.get(), data, size);
    answer[size] = '\0';
    int status = 0;
    LightHTTP::getHttpData(answer.get(), false, status);
    readBody(answer.get());

    // The same bytes as a server's chunks: the first byte gives their size.
    if (size == 0) return;
    const size_t chunk = 1 + data[0] % 64;
    std::string body, header;
    bool bodyDone = false, headerDone = false;
    for (size_t at = 1; at < size && !(bodyDone && headerDone); at += chunk) {
      const size_t n = std::min(chunk, size - at);
      const char* p = reinterpret_cast<const char*>(data + at);
      if (!bodyDone) bodyDone = LightHTTP::addBodyChunk(body, p, n);
      if (!headerDone) headerDone = LightHTTP::addHeaderChunk(header, p, n);
    }
    const std::string gathered = body;
    std::unique_ptr<char[]> exact(new char[gathered.size() + 1]);
    std::memcpy(exact.get(), gathered.c_str(), gathered.size() + 1);
    readBody(exact.get());
    LightHTTP::getHttpData(header.c_str(), false, status);
  }

 private:
  static void readBody(const char* answer) {
    int status = 0;
    const char* body = LightHTTP::getHttpData(answer, true, status);
    const std::string text = body != nullptr ? body : answer;
    P2P::Network::Source source;
    LightHTTP::readSourceRecord(text, source);
    std::list<tagMediaTask> tasks;
    LightHTTP::readTaskRecords(text, tasks);
  }
};
}  // namespace NetServer
}  // namespace P2P

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  P2P::NetServer::LightHTTPProbe::run(data, size);
  return 0;
}
