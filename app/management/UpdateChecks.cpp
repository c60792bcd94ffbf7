#include "UpdateChecks.h"

UpdateChecks::UpdateChecks() : context(new QObject) {
  thread.setObjectName(QStringLiteral("update checks"));
  context->moveToThread(&thread);
  QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
  thread.start();
}

UpdateChecks::~UpdateChecks() {
  thread.quit();
  thread.wait();
}

void UpdateChecks::post(std::function<void()> check) {
  QMetaObject::invokeMethod(context, std::move(check), Qt::QueuedConnection);
}
