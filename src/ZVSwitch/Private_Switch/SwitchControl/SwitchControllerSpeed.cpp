// Per-second speed limits and the most frequent bit rate per stream kind.

#include <ace/Guard_T.h>

#include "Private_Switch/SwitchControl/SwitchController.h"

namespace P2P {
namespace Switch {

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

const uint32_t kDefaultBitRate = 51200;
const uint32_t kSmallestBitRate = 20480;

}  // namespace

void SwitchController::setDownloadSpeedLimit(uint32_t limit) {
  Guard guard(speedLock_);
  downloadLimit_ = limit;
}

void SwitchController::setUploadSpeedLimit(uint32_t limit) {
  Guard guard(speedLock_);
  uploadLimit_ = limit;
}

void SwitchController::checkSecChange(uint32_t second) {
  Guard guard(speedLock_);
  if (downloadLimit_ == 0) return;
  if (second != downloadSecond_) downloadCount_ = 0;
  downloadSecond_ = second;
}

void SwitchController::addDispedStep(uint32_t count) {
  Guard guard(speedLock_);
  if (downloadLimit_ == 0) return;
  downloadCount_ += count;
}

bool SwitchController::isDownloadLimited(uint32_t second) {
  Guard guard(speedLock_);
  return downloadLimit_ != 0 && second == downloadSecond_ && downloadCount_ >= downloadLimit_;
}

bool SwitchController::isDownloadLimited() {
  Guard guard(speedLock_);
  return downloadLimit_ != 0 && downloadCount_ >= downloadLimit_;
}

void SwitchController::addSentBytes(uint32_t second, uint32_t count) {
  Guard guard(speedLock_);
  if (uploadLimit_ == 0) return;
  if (second == uploadSecond_) {
    uploadBytes_ += count;
  } else {
    uploadBytes_ = count;
    uploadSecond_ = second;
  }
}

bool SwitchController::isUploadLimited(uint32_t second) {
  Guard guard(speedLock_);
  return uploadLimit_ != 0 && second == uploadSecond_ && uploadBytes_ >= uploadLimit_;
}

void SwitchController::saveReadyBR(int kind, bool valid, uint32_t bitRate) {
  if (!valid || bitRate < kSmallestBitRate) return;
  BitRateTally& tally = kind == 1 ? liveBitRate_ : otherBitRate_;
  Guard guard(tally.lock);
  tally.counts[bitRate] += 1;
  uint32_t best = 0;
  uint32_t bestCount = 0;
  // Ascending rates: a later rate wins only with a strictly higher count.
  for (const std::pair<const uint32_t, uint32_t>& entry : tally.counts) {
    if (entry.second > bestCount) {
      best = entry.first;
      bestCount = entry.second;
    }
  }
  tally.mostly = best;
}

uint32_t SwitchController::getMostlySavedBR(int kind, bool valid) {
  if (!valid) return kDefaultBitRate;
  BitRateTally& tally = kind == 1 ? liveBitRate_ : otherBitRate_;
  Guard guard(tally.lock);
  return tally.mostly;
}

}  // namespace Switch
}  // namespace P2P
