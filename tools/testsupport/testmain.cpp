#include <gtest/gtest.h>

#include "testenv.h"

int main(int argc, char **argv) {
  vuritest::makePrivateHome();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  vuritest::removePrivateHome();
  return rc;
}
