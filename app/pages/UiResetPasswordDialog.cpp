#include "UiResetPasswordDialog.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include "DeviceWork.h"
#include "IfCamera.h"
#include "IfPhone.h"
#include "PageSupport.h"
#include "RegularFile.h"

namespace {

QString buttonSheet(const QString &name) {
  return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(%2);}"
                        "QPushButton#%1:pressed{border-image:url(%3);}")
      .arg(name, pagesupport::picture(QStringLiteral("buttonWidth134.png")),
           pagesupport::picture(QStringLiteral("buttonWidth134-dn.png")));
}

} // namespace

QString UiResetPasswordDialog::factoryPassword() {
  return QSettings(vuri::sys::regularFileOrNowhere(vuri::sys::userSettingsFile(QStringLiteral("Vuri"), QStringLiteral("Razoza"))),
                   QSettings::NativeFormat)
      .value(QStringLiteral("Devices/FactoryWebPassword"), QStringLiteral("kelp7062"))
      .toString();
}

UiResetPasswordDialog::UiResetPasswordDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("UiResetPasswordDialog"));
  resize(500, 210);
  setStyleSheet(QStringLiteral("QDialog#UiResetPasswordDialog{background-color:rgb(255,255,255);}"));
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowModality(Qt::WindowModal);
  setWindowTitle(tr("Vuri Razoza"));

  auto *prompt = new QLabel(this);
  prompt->setObjectName(QStringLiteral("promptLabel"));
  prompt->setGeometry(25, 25, 450, 70);
  prompt->setFont(QFont(QStringLiteral("Arial"), 11));
  prompt->setTextFormat(Qt::RichText);
  // The password itself stays out of the translations.
  prompt->setText(tr("Do you want to reset the WEB password to factory default?<br><br><b>Default password: %1</b>")
                      .arg(factoryPassword().toHtmlEscaped()));
  // Shown while the last Confirm did not reset the password.
  failure = new QLabel(this);
  failure->setObjectName(QStringLiteral("failureLabel"));
  failure->setGeometry(25, 110, 450, 30);
  failure->setFont(QFont(QStringLiteral("Arial"), 11));
  failure->setText(QStringLiteral("<font color = 'red'>%1</font>").arg(tr("Reset Failed")));
  failure->hide();
  auto *cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setGeometry(25, 155, 134, 35);
  confirm = new QPushButton(tr("Confirm"), this);
  confirm->setObjectName(QStringLiteral("confirmButton"));
  confirm->setGeometry(341, 155, 134, 35);
  for (QPushButton *b : {cancel, confirm}) {
    b->setFlat(true);
    b->setFont(QFont(QStringLiteral("Arial")));
    b->setStyleSheet(buttonSheet(b->objectName()));
    b->installEventFilter(this);
  }
  QMetaObject::connectSlotsByName(this);

  camera = devicework::sharedWithWork(new IfCamera(nullptr));
  phone = devicework::sharedWithWork(new IfPhone(nullptr, IfCamera::Master));
}

void UiResetPasswordDialog::on_cancelButton_clicked() { close(); }

// The camera first, then the speakerphone function of the same device, on
// its worker, where the master stands for the device held; the reset counts
// as done when either function took it.
void UiResetPasswordDialog::on_confirmButton_clicked() {
  confirm->setEnabled(false);
  const auto answered = [this](bool reset) {
    confirm->setEnabled(true);
    failure->setVisible(!reset);
    if (reset)
      close();
  };
  if (!devicework::run(
          pagesupport::currentDeviceUniqueId(), this,
          [camera = camera, phone = phone](UVCZud *) {
            const bool cameraReset = camera->resetWebPassword() == 0;
            const bool phoneReset = phone->resetWebPassword() == 0;
            return cameraReset || phoneReset;
          },
          answered))
    answered(false);
}

bool UiResetPasswordDialog::eventFilter(QObject *watched, QEvent *event) {
  pagesupport::followHoverCursor(event);
  return QDialog::eventFilter(watched, event);
}
