/*
 * Checks the translation of errno values to Windows error numbers, where ENOENT and 0 come back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/SysError.h"

TEST(SysError, MapsToWindowsNumbers) {
  struct Case {
    int err;
    int win;
  } cases[] = {
      {EAGAIN, 10035},       {EWOULDBLOCK, 10035}, {ECONNABORTED, 10053}, {ECONNRESET, 10054},
      {EPIPE, 10054},        {EBADF, 10038},       {ENOTSOCK, 10038},     {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061}, {ETIME, 121},         {ENOENT, ENOENT},      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(zv::platform::toWindowsError(c.err), c.win) << c.err;
  // Set right before the call, as another library call in between could overwrite errno.
  errno = ECONNRESET;
  EXPECT_EQ(zv::platform::lastSystemError(), 10054);
}
