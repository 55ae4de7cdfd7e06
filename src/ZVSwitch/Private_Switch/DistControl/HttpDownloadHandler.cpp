/*
 * Sets up an inert handler: construction zeroes the time stamps, flags and request pointer, init
 * reports success without touching the channel, and fini has nothing to undo.
 */
#include "Private_Switch/DistControl/HttpDownloadHandler.h"

namespace P2P {
namespace Switch {

HttpDownloadHandler::HttpDownloadHandler()
    : firstStamp_(ACE_Time_Value::zero),
      secondStamp_(ACE_Time_Value::zero),
      request_(nullptr),
      finishing_(false),
      secondFlag_(false) {}

HttpDownloadHandler* HttpDownloadHandler::instance() { return HttpDownloadHandlerSingleton::getInstance(); }

int HttpDownloadHandler::init(InterProcessComm* channel) { return 0; }

void HttpDownloadHandler::fini() {}

}  // namespace Switch
}  // namespace P2P
