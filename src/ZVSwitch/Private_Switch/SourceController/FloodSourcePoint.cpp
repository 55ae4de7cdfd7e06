#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

FloodSourcePoint::FloodSourcePoint(const std::string& uuid)
    : uuid_(uuid), state_(STATE_NEW), dataDownload_(nullptr), upload_(nullptr), connection_(nullptr) {}

FloodSourcePoint::~FloodSourcePoint() {}

void FloodSourcePoint::setParts(FloodSPDataDownloadBase* dataDownload, FloodSPUploadBase* upload,
                                FloodSPConnectionBase* connection) {
  dataDownload_ = dataDownload;
  upload_ = upload;
  connection_ = connection;
}

}  // namespace Switch
}  // namespace P2P
