#include "CheckAuthViewController.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <ServiceRegistry.h>

#include "CameraExtensionDelegate.h"
#include "XPCClientManager.h"

using vuri::sys::ServiceRegistry;

namespace {

QWidget *authorizationRow(const QString &title, QPushButton *button) {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setSpacing(10);
  auto *label = new QLabel(title);
  QFont bold = label->font();
  bold.setBold(true);
  bold.setPointSize(14);
  label->setFont(bold);
  layout->addWidget(label);
  layout->addStretch();
  button->setMinimumWidth(100);
  layout->addWidget(button);
  row->setFixedHeight(40);
  return row;
}

} // namespace

CheckAuthViewController *CheckAuthViewController::shared() {
  static CheckAuthViewController *instance = new CheckAuthViewController;
  return instance;
}

CheckAuthViewController::CheckAuthViewController() {
  loadView();
  // Both states are known before the window is first shown, so callers can
  // skip showing it when everything is approved.
  startListeningXPCServiceStatus();
  startListeningExtensionStatus();
  updateButtonsDisplay();
}

void CheckAuthViewController::loadView() {
  setObjectName(QStringLiteral("CheckAuthViewController"));
  resize(470, 230);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(10, 10, 10, 10);
  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  root->addWidget(scroll);
  auto *content = new QWidget;
  auto *stack = new QVBoxLayout(content);
  stack->setSpacing(5);
  scroll->setWidget(content);

  auto *first = new QWidget;
  auto *firstLayout = new QHBoxLayout(first);
  auto *icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(100, 100));
  icon->setFixedSize(100, 100);
  firstLayout->addWidget(icon, 0, Qt::AlignTop);
  informationText = new QLabel(
      tr("The virtual camera needs two approvals: allow its service and its camera extension."));
  informationText->setWordWrap(true);
  informationText->setFixedWidth(310);
  firstLayout->addWidget(informationText, 0, Qt::AlignTop);
  doneButton = new QPushButton(tr("Done"));
  doneButton->setObjectName(QStringLiteral("doneButton"));
  doneButton->setMinimumWidth(50);
  doneButton->hide();
  firstLayout->addWidget(doneButton, 0, Qt::AlignBottom);
  stack->addWidget(first);

  xpcServiceAuthButton = new QPushButton;
  xpcServiceAuthButton->setObjectName(QStringLiteral("xpcServiceAuthButton"));
  stack->addWidget(authorizationRow(QStringLiteral("XPC Service Authorization"), xpcServiceAuthButton));
  auto *separator = new QFrame;
  separator->setFrameShape(QFrame::HLine);
  separator->setStyleSheet(QStringLiteral("color: white"));
  stack->addWidget(separator);
  extensionAuthButton = new QPushButton;
  extensionAuthButton->setObjectName(QStringLiteral("extensionAuthButton"));
  stack->addWidget(
      authorizationRow(QStringLiteral("Camera Extension Authorization"), extensionAuthButton));
  stack->addStretch();

  connect(doneButton, &QPushButton::clicked, this, &CheckAuthViewController::closeMessage);
  connect(xpcServiceAuthButton, &QPushButton::clicked, this, &CheckAuthViewController::openLoginItem);
  connect(extensionAuthButton, &QPushButton::clicked, this,
          &CheckAuthViewController::openSystemPrivacyAuth);

  checkAuthTimer = new QTimer(this);
  checkAuthTimer->setInterval(1000);
  connect(checkAuthTimer, &QTimer::timeout, this, &CheckAuthViewController::poll);
}

void CheckAuthViewController::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  isOpening = true;
  checkAuthTimer->start();
  poll();
}

void CheckAuthViewController::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  isOpening = false;
  checkAuthTimer->stop();
}

void CheckAuthViewController::poll() {
  startListeningXPCServiceStatus();
  startListeningExtensionStatus();
  updateButtonsDisplay();
  // Nothing is left for the user to do here: the window goes away itself.
  if (isAuthAllApproved() && isVisible())
    closeMessage();
}

void CheckAuthViewController::startListeningXPCServiceStatus() {
  const int status = ServiceRegistry::status(QString::fromLatin1(XPCClientManager::serviceLabel));
  isXpcEnabled = status == ServiceRegistry::Enabled;
  QString text;
  if (status == ServiceRegistry::Enabled)
    text = QStringLiteral("SMAppServiceStatusEnabled");
  else if (status == ServiceRegistry::RequiresApproval)
    text = QStringLiteral("SMAppServiceStatusRequiresApproval");
  else
    text = QStringLiteral("default:  %1").arg(status);
  qDebug("XPC listener: %s", qPrintable(text));
  vcamdiagnostics::add(vcamdiagnostics::Uvc, QStringLiteral("XPC listener"), text);
}

void CheckAuthViewController::startListeningExtensionStatus() {
  CameraExtensionDelegate *extension = CameraExtensionDelegate::sharedInstance();
  extension->checkCameraExtensionWithShell();
  const qint64 state = extension->getCameraExtensionState();
  isExtEnabled = state == CameraExtensionDelegate::Activated;
  const QString text = isExtEnabled ? QStringLiteral("CameraExtensionStateActivated")
                                    : QStringLiteral("Not activated: %1").arg(state);
  qDebug("Extension listener: %s", qPrintable(text));
  vcamdiagnostics::add(vcamdiagnostics::Uvc, QStringLiteral("Extension listener"), text);
}

void CheckAuthViewController::updateButtonsDisplay() {
  const QString setting = tr("Open Settings");
  const QString complete = tr("Approved");
  const QIcon available = style()->standardIcon(QStyle::SP_DialogApplyButton);
  const QIcon unavailable = style()->standardIcon(QStyle::SP_MessageBoxWarning);
  xpcServiceAuthButton->setText(isXpcEnabled ? complete : setting);
  xpcServiceAuthButton->setIcon(isXpcEnabled ? available : unavailable);
  xpcServiceAuthButton->setEnabled(!isXpcEnabled);
  extensionAuthButton->setText(isExtEnabled ? complete : setting);
  extensionAuthButton->setIcon(isExtEnabled ? available : unavailable);
  // The user approves the service first.
  extensionAuthButton->setEnabled(isXpcEnabled && !isExtEnabled);
  if (isAuthAllApproved())
    doneButton->show();
}

void CheckAuthViewController::openLoginItem() {
  // The registry is this system's list of background services: the user's
  // approval is given there.
  const QString label = QString::fromLatin1(XPCClientManager::serviceLabel);
  if (ServiceRegistry::status(label) == ServiceRegistry::RequiresApproval)
    ServiceRegistry::setStatus(label, ServiceRegistry::Enabled);
  poll();
}

void CheckAuthViewController::openSystemPrivacyAuth() {
  const QString label = QString::fromLatin1(CameraExtensionDelegate::extensionIdentifier);
  if (ServiceRegistry::status(label) == ServiceRegistry::RequiresApproval)
    ServiceRegistry::setStatus(label, ServiceRegistry::Enabled);
  CameraExtensionDelegate::sharedInstance()->activateCameraExtension();
  poll();
}

void CheckAuthViewController::closeMessage() { close(); }
