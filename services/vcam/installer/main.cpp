// The installation step of the virtual camera. "--virtual-camera=yes" or
// "--virtual-camera=no" writes the choice without a window (for package
// scripts); otherwise a small dialog asks.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "MyInstallerPane.h"

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *prefix = "--virtual-camera=";
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0)
      continue;
    const char *value = argv[i] + std::strlen(prefix);
    if (std::strcmp(value, "yes") != 0 && std::strcmp(value, "no") != 0) {
      std::fprintf(stderr, "--virtual-camera takes yes or no\n");
      return 2;
    }
    return writeVirtualCameraChoice(std::strcmp(value, "yes") == 0) ? 0 : 1;
  }
  QApplication app(argc, argv);
  MyInstallerPane pane;
  pane.show();
  return app.exec();
}
