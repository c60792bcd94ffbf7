#include "UiVStreamDialog.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "StringCipher.h"

namespace {

const QString kFile = QStringLiteral("voda_setting_info");
const QString kGroup = QStringLiteral("SETTING");
const QString kKey = QStringLiteral("vStreamPath");

const QString kButtonStyle = QStringLiteral(
    "QPushButton{color: rgb(33, 33, 33); border-image: url(:/images/bin/images/buttonWidth134.png);}"
    "QPushButton:pressed{border-image: url(:/images/bin/images/buttonWidth134-dn.png);}");

// The stored address carries the camera's password: it is kept sealed with
// the settings cipher. An older plain address still reads back.
QString seal(const QString &url) { return StringCipher(settingsCipherKey()).encrypt(url); }

QString unseal(const QString &stored) {
  if (stored.startsWith(QLatin1String("rtsp://")))
    return stored;
  return StringCipher(settingsCipherKey()).decrypt(stored);
}

} // namespace

UiVStreamDialog::UiVStreamDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UiVStreamDialog"));
  resize(397, 221);
  setWindowTitle(tr("Dialog"));
  setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::WindowModal);
  const QFont arial(QStringLiteral("Arial"), 10);

  const auto makeButton = [this](const char *name, const QString &text, const QRect &geometry) {
    auto *button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setFont(QFont(QStringLiteral("Arial")));
    button->setStyleSheet(kButtonStyle);
    button->setGeometry(geometry);
    return button;
  };
  cancelButton = makeButton("cancelButton", tr("Cancel"), QRect(270, 170, 100, 35));
  okButton = makeButton("okButton", tr("OK"), QRect(153, 170, 100, 35));

  const auto makeRow = [this, &arial](const char *labelName, const QString &text, int labelY,
                                      const char *editName, int editY) {
    auto *label = new QLabel(text, this);
    label->setObjectName(QLatin1String(labelName));
    label->setFont(arial);
    label->setGeometry(20, labelY, 100, 26);
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(editName));
    edit->setFont(arial);
    edit->setGeometry(120, editY, 250, 26);
    return edit;
  };
  ipLineEdit = makeRow("label", tr("IP"), 22, "ipLineEdit", 20);
  accountLineEdit = makeRow("label_2", tr("Account"), 70, "accountLineEdit", 70);
  passwdLineEdit = makeRow("label_3", tr("Password"), 122, "passwdLineEdit", 120);
  // The camera's password is not shown to onlookers.
  passwdLineEdit->setEchoMode(QLineEdit::Password);

  connect(okButton, &QPushButton::clicked, this, &UiVStreamDialog::on_okButton_clicked);
  connect(cancelButton, &QPushButton::clicked, this, &UiVStreamDialog::on_cancelButton_clicked);
  settings.setOrganization(QStringLiteral("Vuri_Voda"));
  fillFromStoredUrl();
}

QString UiVStreamDialog::streamUrl(const QString &ip, const QString &account,
                                   const QString &password) {
  if (!account.isEmpty())
    return QStringLiteral("rtsp://%1:%2@%3/live_st1").arg(account, password, ip);
  return QStringLiteral("rtsp://%1/live_st1").arg(ip);
}

void UiVStreamDialog::fillFromStoredUrl() {
  const QString url = unseal(settings.value(kFile, kGroup, kKey, QString()).toString());
  const QStringList parts = url.split(QLatin1Char('/'));
  const int at = url.indexOf(QLatin1Char('@'));
  if (at >= 0 && parts.size() > 3) {
    const QString part = parts.at(2);
    const int split = part.indexOf(QLatin1Char('@'));
    ipLineEdit->setText(part.mid(split + 1));
    const QStringList login = part.left(split).split(QLatin1Char(':'));
    accountLineEdit->setText(login.value(0));
    passwdLineEdit->setText(login.value(1));
  } else if (parts.size() > 2) {
    ipLineEdit->setText(parts.at(2));
  }
}

void UiVStreamDialog::on_okButton_clicked() {
  const QString url = streamUrl(ipLineEdit->text(), accountLineEdit->text(), passwdLineEdit->text());
  emit setStreamURL(url, false);
  settings.setValue(kFile, kGroup, kKey, seal(url));
  reject();
}

void UiVStreamDialog::on_cancelButton_clicked() { reject(); }
