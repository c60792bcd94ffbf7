// The RTSP assistant: pulls the network streams that the shared virtual-
// camera settings name and feeds their pictures to the virtual-camera
// service. Started and stopped as a per-user agent by the main program.
#include <QCoreApplication>

#include <exception>

#include "Assistant.h"
#include "ServiceLog.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  try {
    serviceLog("Vuri VirtualZud Assistant: %s Start Vuri Assistant.", "main");
    Assistant::sharedAssistant()->initAssistant();
    serviceLog("Vuri VirtualZud Assistant: %s Run in loop", "main");
    return app.exec();
  } catch (...) {
    serviceLog("Vuri VirtualZud Assistant: %s Terminated by an an unknown exception", "main");
    return 44;
  }
}
