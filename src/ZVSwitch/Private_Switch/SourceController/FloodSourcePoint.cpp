#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

FloodSourcePoint::FloodSourcePoint(const std::string& uuid)
    : uuid_(uuid), state_(STATE_NEW), dataDownload_(nullptr), upload_(nullptr), connection_(nullptr),
      buffer_(nullptr),
      indexDownload_(nullptr),
      handler_(nullptr) {}

FloodSourcePoint::~FloodSourcePoint() {}

void FloodSourcePoint::setParts(FloodSPDataDownloadBase* dataDownload, FloodSPUploadBase* upload,
                                FloodSPConnectionBase* connection) {
  dataDownload_ = dataDownload;
  upload_ = upload;
  connection_ = connection;
}

void FloodSourcePoint::setDistParts(FloodSPBuffer* buffer, FloodSPIndexDownload* indexDownload,
                                    FloodSPMessageHandler* handler) {
  buffer_ = buffer;
  indexDownload_ = indexDownload;
  handler_ = handler;
}

}  // namespace Switch
}  // namespace P2P
