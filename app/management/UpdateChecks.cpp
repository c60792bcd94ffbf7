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
  {
    const std::lock_guard<std::mutex> lock(queueMutex);
    queued.push_back(std::move(check));
  }
  QMetaObject::invokeMethod(context, [this] { runQueued(); }, Qt::QueuedConnection);
}

void UpdateChecks::runQueued() {
  if (running)
    return;
  running = true;
  for (;;) {
    std::function<void()> check;
    {
      const std::lock_guard<std::mutex> lock(queueMutex);
      if (queued.empty())
        break;
      check = std::move(queued.front());
      queued.pop_front();
    }
    check();
  }
  running = false;
}
