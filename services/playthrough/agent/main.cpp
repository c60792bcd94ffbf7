// The play-through agent: follows the main program's start, stop, device and
// microphone relays from the play-through helper and moves audio between the
// virtual audio driver's blocks and the maker's devices.
#include <QCoreApplication>

#include <atomic>
#include <csignal>

#include "AudioPlayThroughQtWrapper.h"
#include "AudioPlayThroughWrapper.h"
#include "PTH_XPCClientManager.h"
#include "XPCDelegater.h"
#include "vuridevices/backend.h"

int main(int argc, char *argv[]) {
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  vuridev::deviceBackend(); // the device world lives on this thread
  XPCDelegater &xpc = XPCDelegater::sharedInstance();
  // Only the helper can deliver the stop that ends the agent; when it stays
  // unreachable (about 15 s of retries) nobody ever will, so the agent gives
  // the default output back and ends instead of lingering.
  int failedReconnects = 0;
  QObject::connect(PTH_XPCClientManager::shared(), &PTH_XPCClientManager::didConnect,
                   [&failedReconnects] { failedReconnects = 0; });
  QObject::connect(PTH_XPCClientManager::shared(), &PTH_XPCClientManager::reconnectFailed,
                   [&failedReconnects] {
                     if (++failedReconnects < 5)
                       return;
                     qWarning("[AudioPlayThrough]: helper unreachable, ending");
                     AudioPlayThroughWrapper::DeactivateCompletionHandler(
                         [] { QCoreApplication::exit(0); });
                   });
  xpc.registerToXPC();

  auto *wrapper = new AudioPlayThroughQtWrapper;
  wrapper->SetAudioBufferCallback([&xpc](const QByteArray &chunk) { xpc.broadcastAudioBuffer(chunk); });

  xpc.onReceiveStartPlayThroughBlock = [wrapper] {
    qInfo("[%s] onReceiveStartPlayThrough", "main_block_invoke");
    emit wrapper->Activate();
  };
  xpc.onReceiveStopPlayThroughBlock = [wrapper] {
    qInfo("[%s] onReceiveStopPlayThrough", "main_block_invoke");
    emit wrapper->Deactivate(true);
  };
  xpc.onReceiveRemovedVuriDevcie = [wrapper](const QString &name) {
    qInfo("[%s] onReceiveRemovedVuriDevcie: %s", "main_block_invoke", qPrintable(name));
    emit wrapper->ReceiveDeviceRemoved(name);
  };
  xpc.onReceiveAddedVuriDeviceBlock = [wrapper](const QString &name) {
    qInfo("[%s] onReceiveAddedVuriDevice: %s", "main_block_invoke", qPrintable(name));
    emit wrapper->SetNewOutputDevice(name);
  };
  xpc.onReceiveSetPlaySoundsDeviceBlock = [wrapper](const QString &uid) {
    emit wrapper->SetPlaySoundsDevice(uid);
  };
  xpc.onReceiveMicrophoneDataBlock = [wrapper](const QByteArray &data) {
    static std::atomic<unsigned long> drops{0};
    if (AudioPlayThroughWrapper::CanReceiveMicrophoneData()) {
      emit wrapper->ReceiveMicrophoneData(data);
      return;
    }
    const unsigned long count = ++drops;
    if (count < 6 || count % 25 == 0)
      qWarning("[VMicPoC][PlayThroughMain] DropMicrophoneData-before-ready count=%lu bytes=%lu",
               count, static_cast<unsigned long>(data.size()));
  };
  return app.exec();
}
