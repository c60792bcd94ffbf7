// Commands of the settings page: its HTML, one control, an imported list of
// controls and the factory default, and the export of the audio-tracking
// settings into a file the local user picks.
#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include "CommandArgs.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "ZudAgent.h"

namespace {

QString askSaveFile(QWidget *parent, const QString &title, const QString &proposed, const QString &filter) {
  return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

} // namespace

std::function<QString(QWidget *, const QString &, const QString &, const QString &)> UiCMSManager::saveFileChooser =
    askSaveFile;

void UiCMSManager::handleSettings(int cmd, const QString &text) {
  if (cmd == ZudAgent::CMD_EXPORT_ZIVU81_AUDIOTRACKING_SETTING) {
    exportAudioTrackingSetting(text);
    return;
  }
  if (!cameraWindow)
    return;
  const CommandArgs args(text);
  // Each answers once the camera's device work has ended; the window and
  // the other requests go on meanwhile.
  const auto resume = keepReply();
  switch (cmd) {
  case ZudAgent::CMD_GEN_SETTING_HTML: {
    const auto generate = [this, cmd, resume, serial = args.text(0), language = args.text(1)] {
      if (!cameraWindow) {
        resume([&] { reply(cmd, QString()); });
        return;
      }
      cameraWindow->requestSettingHtml(serial, language, [this, cmd, resume](const QString &html) {
        resume([&] { reply(cmd, html); });
      });
    };
    if (!fwUpdating && QApplication::activeModalWidget()) {
      // Open dialogs would cover the page the camera window is asked for;
      // they get a moment to go, while the event loop goes on.
      emit closeOtherWindow();
      QTimer::singleShot(1000, this, generate);
    } else {
      generate();
    }
    break;
  }
  case ZudAgent::CMD_SET_SETTING: {
    // A control and exactly one value: more fields would be a shifted request.
    if (args.count() != 3) {
      reply(cmd, QStringLiteral("FAIL"));
      break;
    }
    cameraWindow->setSetting(args.text(0), args.text(1), args.text(2), [this, cmd, resume](bool ok) {
      resume([&] { reply(cmd, ok ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL")); });
    });
    break;
  }
  case ZudAgent::CMD_IMPORT_SETTINGS: {
    const int comma = text.indexOf(QLatin1Char(','));
    cameraWindow->importCameraSettings(text.left(comma < 0 ? text.size() : comma),
                                       comma < 0 ? QString() : text.mid(comma + 1), [this, cmd, resume] {
                                         resume([&] { reply(cmd, QStringLiteral("SUCCESS")); });
                                       });
    break;
  }
  case ZudAgent::CMD_RUN_FACTORY_DEFAULT: {
    const bool flags = args.count() >= 3;
    cameraWindow->runFactoryDefault(args.text(0), flags ? args.number(1) : 0, flags ? args.number(2) : 0,
                                    [this, cmd, resume](bool reset) {
                                      // A device that refused the reset is no success for the web UI.
                                      resume([&] { reply(cmd, reset ? QStringLiteral("SUCCESS") : QStringLiteral("FAIL")); });
                                      qDebug("[presetimage] %s", "handleFactoryDefault");
                                      clearTmpPresetImages();
                                    });
    break;
  }
  default:
    break;
  }
}

void UiCMSManager::exportAudioTrackingSetting(const QString &text) {
  const QDateTime now = QDateTime::currentDateTime();
  const QString proposed = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) +
                           QStringLiteral("/Settings_%1%2.cfg")
                               .arg(now.toString(QStringLiteral("yyyyMMdd")), now.toString(QStringLiteral("hhmmss")));
  const QString path = saveFileChooser(cameraWindow, tr("儲存設定檔案"), proposed,
                                       tr("Config Files (*.cfg);;All Files (*)"));
  if (path.isEmpty())
    return;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    qDebug() << "export of the audio-tracking settings: cannot write" << path;
    return;
  }
  QTextStream out(&file);
  out << text;
}
