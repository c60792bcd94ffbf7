#include "UiInfoForm.h"

#include "IfBluetooth.h"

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
  updateInfo(QString());
}

UiInfoForm::~UiInfoForm() { delete bluetooth; }

QString UiInfoForm::text() const { return infoLabel->text(); }

void UiInfoForm::updateInfo(const QString &deviceName) {
  QString current;
  QString list = tr("  Current paired device: \n  ");
  const bool speakerphoneChannel =
      deviceName.contains(QLatin1String("TL46+")) || deviceName.contains(QLatin1String("ZIVU63"));
  if (speakerphoneChannel) {
    bluetooth->reOpenHid(1, 0);
    bluetooth->setMode(1);
  }
  const auto readCurrent = [&] {
    char name[30] = {};
    char address[30] = {};
    if (bluetooth->getCurrentDevice(name, address) == 0)
      current = QString::fromUtf8(address, int(qstrnlen(address, sizeof address)));
  };
  int state = -1;
  bluetooth->getPairingState(&state, 0);
  if (state == 0) {
    readCurrent();
  } else {
    bluetooth->enablePairing(0);
    readCurrent();
    QString a, b, c, d;
    if (bluetooth->getPairingState(&state, 0) == 0 && state >= 3) {
      const int read = speakerphoneChannel ? bluetooth->getZivuPairedDevices(a, b, c, d, 0)
                                           : bluetooth->getPairedDevices(a, b, c, d);
      if (read == 0 && speakerphoneChannel) {
        if (!a.isEmpty())
          list += a + QLatin1Char('\n') + QString(language == 3 ? 17 : 34, QLatin1Char(' '));
        if (!b.isEmpty())
          list += b + QLatin1Char('\n');
      } else if (read == 0) {
        for (const QString &text : {a, b, c, d}) {
          if (!text.isEmpty()) {
            list += text;
            break;
          }
        }
      }
    }
  }
  infoLabel->setText(tr("  Bluetooth: ") + current + QLatin1Char('\n') + list);
}

void UiInfoForm::paintEvent(QPaintEvent *) {
  setWindowOpacity(0.7);
  QPainter painter(this);
  painter.drawPixmap(rect(), QPixmap(QStringLiteral(":/images/bin/images/tooltipInfo.png")));
}
