#include <gtest/gtest.h>

#include <QApplication>

#include "testenv.h"

int main(int argc, char **argv) {
  vuritest::makePrivateHome();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  vuritest::removePrivateHome();
  return rc;
}
