#pragma once

#include "journaltail.h"
#include "qtwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <vuridevices/backend.h>
#include <vuridevices/sim.h>

#include "DeviceWork.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

// The longest pause of a stream, or wait for a command's answer, while
// another device restarts, stays silent or leaves: the faults this bound
// catches pause for tens of seconds. A machine loaded by other work can
// hold the GUI thread for seconds, and a sanitizer build runs the
// core's device reads several times slower.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kNoFreezeMs = 6000;
#else
constexpr qint64 kNoFreezeMs = 2000;
#endif

// The application core over the simulated sample devices, built once per
// test program (the camera window, the agent and the device registry are
// process-wide): the agent on system-chosen ports, the camera window with
// its executor, and a record of every reply the executor gives.
class CoreWorld {
public:
  static CoreWorld &get() {
    static CoreWorld *world = new CoreWorld;
    return *world;
  }

  static bool waitFor(const std::function<bool()> &done, int timeoutMs = 30000) {
    return vuritest::waitFor(done, timeoutMs);
  }

  // Runs one command on the GUI thread and returns the replies it gave,
  // once the work it asked of the devices' workers has ended. The window's
  // own list report, sent whenever the list or a camera's facts change, is
  // no reply to a command that does not ask for the list.
  QList<QPair<int, QString>> run(int cmd, const QString &args) {
    replies.clear();
    camera->executor()->onCmdProcedure(cmd, args);
    settle();
    QList<QPair<int, QString>> own;
    for (const auto &reply : replies)
      if (reply.first != ZudAgent::CMD_GET_ALLCAM_INFO || cmd == ZudAgent::CMD_GET_ALLCAM_INFO ||
          cmd == ZudAgent::CMD_GET_ZUD_INFO)
        own.append(reply);
    return own;
  }
  // Waits until no listed device owes device work and the answers that
  // work sent back (and any work they posted in turn) have run.
  void settle(int timeoutMs = 30000) {
    const auto idle = [this] {
      for (const DeviceInfo &device : camera->devices())
        if (devicework::owed(device.uniqueId) > 0)
          return false;
      return true;
    };
    for (;;) {
      if (!waitFor(idle, timeoutMs))
        return;
      // A piece stops counting as owed only once its answer is in the GUI
      // thread's queue: run those answers; one may post further work.
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (idle())
        return;
    }
  }
  // Runs one command and returns its reply, which a command that talks to a
  // device gives once that device's worker has answered; "<no reply>" when
  // none came.
  QString ask(int cmd, const QString &args) {
    run(cmd, args);
    const auto reply = [&]() -> const QPair<int, QString> * {
      for (const auto &r : replies)
        if (r.first == cmd)
          return &r;
      return nullptr;
    };
    waitFor([&] { return reply() != nullptr; }, 15000);
    return reply() ? reply()->second : QStringLiteral("<no reply>");
  }

  // The journal lines written since the last call.
  QStringList newTransfers() { return journal.newLines(); }

  vuridev::sim::SimBackend *sim = nullptr;
  ZudAgent *agent = nullptr;
  UiCamera *camera = nullptr;
  QList<QPair<int, QString>> replies;
  static constexpr const char *kCameraSerial = "2311010001";

private:
  CoreWorld() {
    QString error;
    auto backend = vuridev::sim::SimBackend::fromFile(TEST_DEVICES, &error);
    if (!backend)
      ADD_FAILURE() << error.toStdString();
    journal.follow(QDir::home().filePath("device-journal.log"));
    backend->setJournalPath(journal.file());
    sim = backend.get();
    vuridev::setDeviceBackend(std::move(backend));
    agent = new ZudAgent(AgentPorts{0, 0});
    camera = new UiCamera(nullptr, true);
    QObject::connect(camera->executor(), qOverload<int, QString>(&UiCMSManager::sendCmdToAgent),
                     [this](int cmd, const QString &text) { replies.append({cmd, text}); });
    // Every device of the world listed, and the window's first reads of
    // them (their facts, the pages' refreshes) done: none of it may land
    // among a test's own transfers, however slowly the machine runs.
    const int described = describedDevices();
    EXPECT_TRUE(waitFor([&] { return camera->devices().size() == described; }))
        << camera->devices().size() << " of " << described << " devices listed";
    settle();
    newTransfers();
  }

  // The devices the world's file describes; each is listed once present.
  static int describedDevices() {
    QFile file(TEST_DEVICES);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("devices")).toArray().size();
  }

  vuritest::JournalTail journal;
};
