#include <gtest/gtest.h>

#include <string>

#include "Private_Switch/Ground/SourceUuid.h"

using P2P::Switch::isSourceUuidShape;

TEST(SourceUuid, ShapesOfFilesAndChannels) {
  struct Case {
    std::string text;
    bool shape;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef01234567", true},
      {"0123456789ABCDEF0123456789abcdef01234567", true},
      {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true},
      {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true},
      {"", false},
      {"0123456789abcdef0123456789abcdef0123456", false},    // 39
      {"0123456789abcdef0123456789abcdef012345678", false},  // 41
      {"0123456789abcdef0123456789abcdef0123456g", false},
      {"../x456789abcdef0123456789abcdef01234567", false},
      {"..%2f456789abcdef0123456789abcdef01234567", false},
      {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", false},        // 35
      {"0f1e2d3c4b5a-6978-8796-a5b4c3d2e1f0-", false},       // dash moved
      {"0f1e2d3c-4b5a-6978-8796/a5b4c3d2e1f0", false},
      {"../../../../etc/passwd-aaaa-bbbb-cccc", false},
      {std::string("0123456789abcdef0123456789abcdef0123456") + '\0', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isSourceUuidShape(c.text), c.shape);
    if (c.text.find('\0') == std::string::npos) EXPECT_EQ(isSourceUuidShape(c.text.c_str()), c.shape);
  }
  EXPECT_FALSE(isSourceUuidShape(static_cast<const char*>(nullptr)));
}
