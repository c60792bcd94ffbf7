#include "UpdateThread.h"

#include <QDebug>
#include <memory>

#include "Updater.h"
#include "WebSocketClient.h"

void UpdateThread::run() {
  auto own = std::make_unique<Updater>(type);
  updater = own.get();
  if (owner)
    connect(updater, &Updater::swUpdateProgress, owner, &WebSocketClient::onSwUpdateProgress,
            Qt::QueuedConnection);
  QString archive;
  bool installed = false;
  if (updater->downloadInstaller(&archive))
    installed = updater->installAppPackage(archive);
  else
    qDebug() << "[agent]download Razoza failed!";
  updater = nullptr;
  // The manager learns that the update ended without installing; the
  // owner's state is changed on its own thread.
  if (!installed && owner)
    QMetaObject::invokeMethod(owner, "endSwUpdate", Qt::QueuedConnection);
}
