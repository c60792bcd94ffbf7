// The play-through agent: follows the main program's start, stop, device and
// microphone relays from the play-through helper and moves audio between the
// virtual audio driver's blocks and the maker's devices.
#include <QCoreApplication>
#include <QThread>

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
  PTH_XPCClientManager *client = PTH_XPCClientManager::shared();
  // Only the helper can deliver the stop that ends the agent; when it stays
  // unreachable (about 15 s of retries) nobody ever will, so the agent gives
  // the default output back and ends instead of lingering.
  int failedReconnects = 0;
  QObject::connect(client, &PTH_XPCClientManager::didConnect, &app, [&failedReconnects] { failedReconnects = 0; });
  QObject::connect(client, &PTH_XPCClientManager::reconnectFailed, &app, [&failedReconnects] {
    if (++failedReconnects < 5)
      return;
    qWarning("[AudioPlayThrough]: helper unreachable, ending");
    AudioPlayThroughWrapper::DeactivateCompletionHandler([] { QCoreApplication::exit(0); });
  });
  // The relays are received on a thread of their own, so that they are heard
  // while an activation keeps this thread busy: microphone data that comes
  // before the engine is ready is dropped then, not queued behind it.
  QThread receiving;
  receiving.setObjectName(QStringLiteral("AudioPlayThrough receive"));
  client->moveToThread(&receiving);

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
  // Every handler is in place before the first relay can arrive.
  receiving.start();
  xpc.registerToXPC();
  const int status = app.exec();
  receiving.quit();
  receiving.wait();
  return status;
}
