#include "UiHotkeysControlDialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "PageSupport.h"

namespace {

// The pieces of the rich key texts.
QString paragraph(const QString &spans) {
  return QStringLiteral("<html><head/><body><p>") + spans + QStringLiteral("</p></body></html>");
}
QString keyName(const QString &key) {
  return QStringLiteral("<span style=\" font-weight:600; color:#00b0ff;\">%1</span>").arg(key);
}
QString arrow(const QString &key) { return QStringLiteral("<span style=\" color:#00b0ff;\">%1</span>").arg(key); }
QString command() {
  return keyName(QStringLiteral("Command ")) +
         QStringLiteral("<span style=\" font-family:'Lucida Grande'; color:#01b0ff;\">⌘ </span>");
}
QString plus() { return QStringLiteral("<span style=\" font-size:small;\">+ </span>"); }
QString option() { return keyName(QStringLiteral("Alt ( Option )  ")); }
const QString kOr = QStringLiteral("  /  ");

QString backlightKeys() { return paragraph(command() + plus() + keyName(QStringLiteral("L"))); }
// The panel switches WDR with Option + W, so the help names that chord.
QString wdrKeys() { return paragraph(option() + plus() + keyName(QStringLiteral("W"))); }

QLabel *row(QWidget *parent, const char *name, int x, int y, int w, int h) {
  auto *label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(x, y, w, h);
  label->setFont(QFont(QStringLiteral("Arial"), 11));
  return label;
}

} // namespace

UiHotkeysControlDialog::UiHotkeysControlDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UiHotkeysControlDialog"));
  // The Close button sits below the rows, not over the first.
  resize(500, 285);
  setStyleSheet(QStringLiteral("QDialog#UiHotkeysControlDialog{background-color:rgb(255,255,255);}"));
  setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(tr("Hotkey Control"));

  struct Row {
    const char *name;
    int nameY, nameH;
    const char *text;
    const char *keyName;
    int keyY, keyH;
  };
  const Row rows[] = {
      {"panTiltLabel", 30, 17, QT_TR_NOOP("Pan / Tilt"), "panTiltKeyLabel", 28, 23},
      {"zoomLabel", 65, 15, QT_TR_NOOP("Zoom In / Out"), "zoomKeyLabel", 63, 21},
      {"blcLabel", 100, 17, QT_TR_NOOP("Backlight Control"), "blcKeyLabel", 98, 21},
      {"presetLabel", 135, 15, QT_TR_NOOP("Preset Load"), "presetKeyLabel", 133, 21},
      {"presetSaveLabel", 170, 15, QT_TR_NOOP("Preset Save"), "presetKeyLabel_2", 170, 21},
      {"autoFrameLabel", 205, 17, QT_TR_NOOP("Smart Framing"), "autoFrameKeyLabel", 205, 21},
  };
  QLabel *names[6];
  QLabel *keys[6];
  for (int i = 0; i < 6; ++i) {
    // The key column starts where the longest name ends: the longest key
    // chord would not fit a narrower one.
    names[i] = row(this, rows[i].name, 30, rows[i].nameY, 140, rows[i].nameH);
    names[i]->setText(tr(rows[i].text));
    names[i]->setStyleSheet(QStringLiteral("QLabel#%1{color: rgb(0,0,0);}").arg(QLatin1String(rows[i].name)));
    keys[i] = row(this, rows[i].keyName, 170, rows[i].keyY, 300, rows[i].keyH);
  }
  const char *const lineNames[] = {"line", "line_2", "line_3", "line_4", "line_5", "line_6"};
  QFrame *lines[6];
  for (int i = 0; i < 6; ++i) {
    lines[i] = new QFrame(this);
    lines[i]->setObjectName(QLatin1String(lineNames[i]));
    lines[i]->setGeometry(30, 55 + 35 * i, 440, 1);
    lines[i]->setFrameShape(QFrame::HLine);
    lines[i]->setFrameShadow(QFrame::Plain);
    lines[i]->setStyleSheet(QStringLiteral("color: rgb(217,217,217);"));
  }

  keys[0]->setText(paragraph(command() + plus() + arrow(QStringLiteral("↑")) + kOr + arrow(QStringLiteral("↓")) +
                             kOr + arrow(QStringLiteral("←")) + kOr + arrow(QStringLiteral("→"))));
  keys[1]->setText(paragraph(command() + plus() + keyName(QStringLiteral("+")) + kOr + keyName(QStringLiteral("-"))));
  keys[2]->setText(backlightKeys());
  keys[3]->setText(paragraph(option() + plus() + keyName(QStringLiteral("0~9"))));
  keys[4]->setText(paragraph(command() + plus() + option() + plus() + keyName(QStringLiteral("0~9"))));
  keys[5]->setText(QStringLiteral("<font color='#00b0ff'><b>Alt ( Option )</b></font>&nbsp;&nbsp;"
                                  "<font size='2'>+</font>&nbsp;&nbsp;<font color='#00b0ff'><b>F</b></font>"));

  blcLabel = names[2];
  blcKeyLabel = keys[2];
  autoFrameLabel = names[5];
  autoFrameKeyLabel = keys[5];
  lastLine = lines[5];

  closeButton = new QPushButton(this);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  closeButton->setText(QStringLiteral("Close"));
  closeButton->setGeometry(355, 243, 115, 32);
  closeButton->setFont(QFont(QApplication::font().family(), 11));
  closeButton->setFlat(true);
  closeButton->setAutoDefault(false);
  closeButton->setStyleSheet(QStringLiteral("QPushButton{color:rgb(33, 33, 33);border-image:url(%1);}")
                                 .arg(pagesupport::picture(QStringLiteral("buttonWidth101.png"))));
  connect(closeButton, &QPushButton::clicked, this, &UiHotkeysControlDialog::on_closeButton_clicked);
}

void UiHotkeysControlDialog::onSetCurrentDevice(QString model) {
  const bool wdr = model == QLatin1String("TL46+") || model == QLatin1String("RH61 Pro") ||
                   model == QLatin1String("KD61 Pro");
  const bool smartFraming = wdr || model == QLatin1String("RH63");
  blcLabel->setText(wdr ? QStringLiteral("WDR") : QStringLiteral("Backlight Control"));
  blcKeyLabel->setText(wdr ? wdrKeys() : backlightKeys());
  autoFrameLabel->setVisible(smartFraming);
  autoFrameKeyLabel->setVisible(smartFraming);
  lastLine->setVisible(smartFraming);
}

void UiHotkeysControlDialog::on_closeButton_clicked() { reject(); }
