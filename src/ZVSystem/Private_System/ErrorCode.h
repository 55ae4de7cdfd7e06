#ifndef ZV_SYSTEM_ERRORCODE_H
#define ZV_SYSTEM_ERRORCODE_H

// The one shape of every failure in the core: {module, code}; code 0 is success.
// Plain value; layout (type, code) is part of the exported interface.

namespace P2P {
namespace System {

class ErrorCode {
 public:
  static constexpr int TYPE_ACE = 10;
  static constexpr int TYPE_NETWORK = 20;
  static constexpr int TYPE_STREAM = 30;
  static constexpr int TYPE_SYSTEM = 40;
  static constexpr int TYPE_HTTP = 50;
  static constexpr int TYPE_LOG = 60;
  static constexpr int TYPE_SECURITYAPI = 70;
  static constexpr int TYPE_SECURITYCONTROLLER = 80;
  static constexpr int TYPE_SWITCH = 90;
  static constexpr int TYPE_UTIL = 100;
  static constexpr int TYPE_NETSERVER = 110;

  ErrorCode(int type = 0, int code = 0) : type_(type), code_(code) {}
  ErrorCode(const ErrorCode& other) = default;
  ErrorCode& operator=(const ErrorCode& other) {
    set(other);
    return *this;
  }

  int getType() const { return type_; }
  int getErrorCode() const { return code_; }
  void setType(int type) { type_ = type; }
  void setErrorCode(int code) { code_ = code; }

  // True for success: the code alone decides, whatever the type.
  bool operator()() const { return code_ == 0; }

  // The calling thread's last error; {0, 0} until the thread stores one.
  static ErrorCode getLastErrorCode();
  static void setLastErrorCode(ErrorCode& code);
  // Convenience for callers that store a temporary.
  static void setLastErrorCode(int type, int code);

 private:
  void set(const ErrorCode& other) {
    type_ = other.type_;
    code_ = other.code_;
  }

  int type_;
  int code_;
};

}  // namespace System
}  // namespace P2P

#endif
