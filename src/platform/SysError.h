#ifndef ZV_PLATFORM_SYSERROR_H
#define ZV_PLATFORM_SYSERROR_H

// Socket and system error numbers as the Windows peers of this system know
// them. Capture errno once, where the error is stored, and store the mapped value.

namespace zv {
namespace platform {

const int WSAEWOULDBLOCK_CODE = 10035;
const int WSAENOTSOCK_CODE = 10038;
const int WSAECONNABORTED_CODE = 10053;
const int WSAECONNRESET_CODE = 10054;
const int WSAETIMEDOUT_CODE = 10060;
const int WSAECONNREFUSED_CODE = 10061;
const int ERROR_SEM_TIMEOUT_CODE = 121;

// Maps an errno value to the Windows number the rest of the core compares
// against; numbers without a Windows counterpart pass through unchanged.
int toWindowsError(int err);

// The calling thread's errno, mapped.
int lastSystemError();

}  // namespace platform
}  // namespace zv

#endif
