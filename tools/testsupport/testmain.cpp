#include <gtest/gtest.h>

#include "testenv.h"

int main(int argc, char **argv) {
  vuritest::makePrivateHome();
  ::testing::InitGoogleTest(&argc, argv);
  return vuritest::finishPrivateHome(RUN_ALL_TESTS());
}
