#ifndef ZV_NETWORK_REFERENCE_H
#define ZV_NETWORK_REFERENCE_H

// Reference-counted base of the objects one core library creates and another
// holds. A new object holds one reference, which its creator owns and hands
// over with the object; every holder drops its own with release(). The
// release that reaches 0 deletes the object through its virtual destructor,
// so a Reference must come from new. Not copyable.
//
// Thread safe: addref, ref_count and release may be called from any thread.

#include <atomic>

namespace P2P {
namespace Network {

class Reference {
 public:
  // Count 1.
  Reference();

  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  virtual void addref();
  virtual unsigned short ref_count();
  // Drops one reference; exactly one caller sees the count reach 0, and that
  // caller deletes the object.
  virtual void release();
  virtual ~Reference();

 private:
  std::atomic<unsigned short> m_count;
};

}  // namespace Network
}  // namespace P2P

#endif
