// Shared main: ACE and the process set-up every host does, then GoogleTest.
#include <ace/Init_ACE.h>
#include <gtest/gtest.h>

#include "platform/Process.h"

int main(int argc, char** argv) {
  zv::platform::initProcess();
  ACE::init();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  ACE::fini();
  return rc;
}
