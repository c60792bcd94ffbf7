#include "UiInfoForm.h"

#include "IfBluetooth.h"
#include "UVCZudManager.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

UiInfoForm::UiInfoForm(QWidget *parent) : QWidget(parent), infoLabel(new QLabel(this)), bluetooth(new IfBluetooth) {
  setObjectName(QStringLiteral("UiInfoForm"));
  resize(260, 83);
  setWindowTitle(tr("Form"));
  infoLabel->setObjectName(QStringLiteral("infoLabel"));
  infoLabel->setGeometry(0, 0, 260, 81);
  infoLabel->setFont(QFont(QStringLiteral("Arial"), 10));
  setStyleSheet(QStringLiteral("background:transparent;"));
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  infoLabel->setText(tr("  Bluetooth: ") + QLatin1Char('\n') + tr("  Current paired device: \n  "));
  device.show(pagesupport::currentDeviceUniqueId());
  updateInfo(QString());
}

UiInfoForm::~UiInfoForm() { delete bluetooth; }

QString UiInfoForm::text() const { return infoLabel->text(); }

namespace {
// What the bubble read of the device, on its worker.
struct BubbleRead {
  QString current;
  bool pairedRead = false;
  QString paired[4];
};
} // namespace

void UiInfoForm::updateInfo(const QString &deviceName) {
  const bool speakerphoneChannel =
      deviceName.contains(QLatin1String("TL46+")) || deviceName.contains(QLatin1String("ZIVU63"));
  if (speakerphoneChannel) {
    bluetooth->setMode(1);
    channelMode = 1;
  }
  device.run(
      this,
      [speakerphoneChannel, mode = channelMode](UVCZud *) {
        // On the worker the master names the device the piece holds.
        constexpr int held = UVCZudManager::MasterIndex;
        IfBluetooth channel;
        channel.setMode(mode);
        if (speakerphoneChannel)
          channel.reOpenHid(1, held);
        BubbleRead result;
        const auto readCurrent = [&] {
          char name[30] = {};
          char address[30] = {};
          if (channel.getCurrentDevice(name, address) == 0)
            result.current = QString::fromUtf8(address, int(qstrnlen(address, sizeof address)));
        };
        result.pairedRead =
            pagesupport::readPairedNames(channel, held, speakerphoneChannel, result.paired, readCurrent);
        return result;
      },
      [this, speakerphoneChannel](const BubbleRead &read) {
        QString list = tr("  Current paired device: \n  ");
        const QString *p = read.paired;
        if (read.pairedRead && speakerphoneChannel) {
          if (!p[0].isEmpty())
            list += p[0] + QLatin1Char('\n') + QString(language == 3 ? 17 : 34, QLatin1Char(' '));
          if (!p[1].isEmpty())
            list += p[1] + QLatin1Char('\n');
        } else if (read.pairedRead) {
          for (int i = 0; i < 4; ++i) {
            if (!p[i].isEmpty()) {
              list += p[i];
              break;
            }
          }
        }
        infoLabel->setText(tr("  Bluetooth: ") + read.current + QLatin1Char('\n') + list);
      });
}

void UiInfoForm::paintEvent(QPaintEvent *) {
  setWindowOpacity(0.7);
  QPainter painter(this);
  painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/bin/images/tooltipInfo.png")));
}
