#include "UiUSBTransferModeDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

UiUSBTransferModeDialog::UiUSBTransferModeDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UiUSBTransferModeDialog"));
  resize(500, 210);
  setStyleSheet(QStringLiteral("QDialog#UiUSBTransferModeDialog{background-color:rgb(255,255,255);}"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);
  setWindowTitle(tr("USB Data Transfer Mode"));

  auto *prompt = new QLabel(this);
  prompt->setObjectName(QStringLiteral("promptLabel"));
  prompt->setGeometry(25, 25, 471, 41);
  prompt->setFont(QFont(QStringLiteral("Arial"), 11));
  prompt->setText(QStringLiteral("For better user experience, it is recommended to use the other USB transfer mode."));
  prompt->setWordWrap(true);
  auto *ok = new QPushButton(tr("Yes"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setGeometry(192, 150, 134, 35);
  auto *cancel = new QPushButton(tr("No"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setGeometry(341, 150, 134, 35);
  auto *remind = new QCheckBox(tr("Do not remind me, please."), this);
  remind->setObjectName(QStringLiteral("remindCheck"));
  remind->setGeometry(270, 185, 225, 24);
  for (QWidget *w : {static_cast<QWidget *>(ok), static_cast<QWidget *>(cancel), static_cast<QWidget *>(remind)})
    w->setFont(QFont(QStringLiteral("Arial")));
  QMetaObject::connectSlotsByName(this);
}

void UiUSBTransferModeDialog::on_okButton_clicked() {
  accept();
  emit changeTransferMode();
}

void UiUSBTransferModeDialog::on_remindCheck_toggled(bool checked) {
  iniSettings.setValue(QStringLiteral("voda_usb_mode"), QStringLiteral("CONFIG"), QStringLiteral("remind"),
                       checked ? QStringLiteral("No") : QStringLiteral("Yes"));
}

void UiUSBTransferModeDialog::on_cancelButton_clicked() { reject(); }
