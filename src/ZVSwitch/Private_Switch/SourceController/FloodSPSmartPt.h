#ifndef ZV_SWITCH_FLOODSPSMARTPT_H
#define ZV_SWITCH_FLOODSPSMARTPT_H

namespace P2P {
namespace Switch {

class FloodSourcePoint;

// A handle holding one reference on a source point, given back by the
// destructor. Empty until FloodSPManager::getSP fills it; no source point can
// be held yet, so it always stays empty. One thread at a time.
class FloodSPSmartPt {
 public:
  FloodSPSmartPt() : sp_(nullptr) {}
  ~FloodSPSmartPt() {}

  FloodSourcePoint* get() const { return sp_; }
  bool empty() const { return sp_ == nullptr; }

 private:
  FloodSPSmartPt(const FloodSPSmartPt&) = delete;
  FloodSPSmartPt& operator=(const FloodSPSmartPt&) = delete;

  FloodSourcePoint* sp_;
};

}  // namespace Switch
}  // namespace P2P

#endif
