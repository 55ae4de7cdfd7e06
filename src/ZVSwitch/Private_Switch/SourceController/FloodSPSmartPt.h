#ifndef ZV_SWITCH_FLOODSPSMARTPT_H
#define ZV_SWITCH_FLOODSPSMARTPT_H

#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

// A handle holding one reference on a source point, given back by the
// destructor. Empty until FloodSPManager::getSP fills it. One thread at a time.
class FloodSPSmartPt {
 public:
  FloodSPSmartPt() : sp_(nullptr) {}
  ~FloodSPSmartPt() { reset(nullptr); }

  FloodSourcePoint* get() const { return sp_; }
  FloodSourcePoint* operator->() const { return sp_; }
  bool empty() const { return sp_ == nullptr; }

  // Holds sp, whose reference the caller hands over (null: holds nothing),
  // giving back the one held before.
  void reset(FloodSourcePoint* sp) {
    FloodSourcePoint* old = sp_;
    sp_ = sp;
    if (old != nullptr) old->release();
  }

 private:
  FloodSPSmartPt(const FloodSPSmartPt&) = delete;
  FloodSPSmartPt& operator=(const FloodSPSmartPt&) = delete;

  FloodSourcePoint* sp_;
};

}  // namespace Switch
}  // namespace P2P

#endif
