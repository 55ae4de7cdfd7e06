#ifndef ZV_SWITCH_INTERPROCESSCOMM_H
#define ZV_SWITCH_INTERPROCESSCOMM_H

namespace P2P {
namespace Switch {

// A channel to another local process, over which the HTTP download handler
// serves package data. Its operations join with the handler.
class InterProcessComm {
 public:
  InterProcessComm() {}
  virtual ~InterProcessComm() {}

 private:
  InterProcessComm(const InterProcessComm&) = delete;
  InterProcessComm& operator=(const InterProcessComm&) = delete;
};

}  // namespace Switch
}  // namespace P2P

#endif
