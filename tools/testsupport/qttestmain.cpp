#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <unistd.h>

#include "testenv.h"

int main(int argc, char **argv) {
  vuritest::makePrivateHome();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = vuritest::finishPrivateHome(RUN_ALL_TESTS());
  // The program leaves with _exit too: device workers a test left running
  // must not race the destructors of the application and the statics.
  std::fflush(nullptr);
  _exit(rc);
}
