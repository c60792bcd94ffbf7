#include "TestFeatureViewController.h"

#include "LocalProbes.h"
#include "MessageViewController.h"
#include "TestStorage.h"
#include "TestUiCreator.h"
#include "VMicPrivatePathTest.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

struct PageWindow {
  int type;
  const char *title;
};

// The windows of the message pages and their titles.
const PageWindow kPageWindows[] = {{TestStorageService, "XPC Message"},
                                   {TestStorageUvc, "UVC Message"},
                                   {TestStorageHid, "HID Message"},
                                   {TestStorageSubProcess, "SubProcess Message"}};

} // namespace

TestFeatureViewController *TestFeatureViewController::shared() {
  static TestFeatureViewController *instance = new TestFeatureViewController;
  return instance;
}

TestFeatureViewController::TestFeatureViewController() {
  auto *scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  auto *content = new QWidget;
  column = new QVBoxLayout(content);
  column->setSpacing(10);
  column->setAlignment(Qt::AlignTop);
  scroll->setWidget(content);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(10, 10, 10, 10);
  root->addWidget(scroll);

  addMessageSection(QStringLiteral("XPC Service"), QStringLiteral("Open Message"), TestStorageService);
  vmicTest = new VMicPrivatePathTest(this);
  vmicTest->addSection(column, content);
  addSeparator(Qt::blue);
  addMessageSection(QStringLiteral("UVC"), QStringLiteral("Messages"), TestStorageUvc);
  addSeparator(Qt::darkGray);
  addMessageSection(QStringLiteral("HID"), QStringLiteral("Message"), TestStorageHid);
  addProbeRows();
  addSeparator(Qt::red);
  addMessageSection(QStringLiteral("Sub Process"), QStringLiteral("Message"), TestStorageSubProcess);
  addSeparator(Qt::red);
}

QHBoxLayout *TestFeatureViewController::addRow() {
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  column->addLayout(row);
  return row;
}

void TestFeatureViewController::addMessageSection(const QString &title, const QString &button, int messageType) {
  QWidget *content = column->parentWidget();
  column->addWidget(TestUiCreator::createLabelWithTitle(title, content));
  QHBoxLayout *row = addRow();
  QPushButton *open = TestUiCreator::createButtonWithTitle(button, content);
  connect(open, &QPushButton::clicked, this, [this, messageType] { openMessagePage(messageType); });
  row->addWidget(open);
  row->addStretch();
  pages.append(new MessageViewController(messageType));
}

void TestFeatureViewController::addSeparator(const QColor &color) {
  column->addWidget(TestUiCreator::createBoxWithColor(color, column->parentWidget()));
}

bool TestFeatureViewController::confirmReboot(const QString &deviceId) {
  QMessageBox box(this);
  box.setText(tr("Reboot HM Device?"));
  box.setInformativeText(tr("This will reboot HM Device ID %1.").arg(deviceId));
  QPushButton *reboot = box.addButton(tr("Reboot Device"), QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.exec();
  return box.clickedButton() == reboot;
}

void TestFeatureViewController::addProbeRows() {
  QWidget *content = column->parentWidget();
  const auto field = [content](const QString &placeholder) {
    auto *edit = new QLineEdit(content);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(150);
    return edit;
  };
  // Each button runs its probe on a prober of its own and stays disabled
  // until the probe's last answer is in, so it has one request at a time.
  const auto probeButton = [this, content](QHBoxLayout *row, const QString &title, QLineEdit *input,
                                           void (LocalProbes::*probe)(const QString &), bool confirm) {
    QPushButton *button = TestUiCreator::createButtonWithTitle(title, content);
    auto *prober = new LocalProbes(36680, button);
    connect(prober, &LocalProbes::finished, button, [button] { button->setEnabled(true); });
    connect(button, &QPushButton::clicked, this, [this, button, prober, input, probe, confirm] {
      const QString id = input->text().trimmed();
      if (confirm && !id.isEmpty() && !confirmReboot(id)) {
        TestStorage::shared()->addMessageForType(
            TestStorageHid, MessageObject(QStringLiteral("HM GetLog"), QStringLiteral("Reboot cancelled for DevId %1.").arg(id)));
        return;
      }
      button->setEnabled(false);
      (prober->*probe)(input->text());
    });
    row->addWidget(button);
  };

  QHBoxLayout *device = addRow();
  device->addWidget(TestUiCreator::createContentLabelWithTitle(QStringLiteral("HM Device Log"), content));
  device->addWidget(TestUiCreator::createContentLabelWithTitle(QStringLiteral("Device ID"), content));
  QLineEdit *deviceId = field(QStringLiteral("HM DevId"));
  device->addWidget(deviceId);
  QHBoxLayout *actions = addRow();
  probeButton(actions, QStringLiteral("Get Device Log"), deviceId, &LocalProbes::getHMDeviceLog, false);
  probeButton(actions, QStringLiteral("Get Support"), deviceId, &LocalProbes::getHMDeviceSupport, false);
  probeButton(actions, QStringLiteral("Reboot Device"), deviceId, &LocalProbes::rebootHMDevice, true);
  QHBoxLayout *zoom = addRow();
  zoom->addWidget(TestUiCreator::createContentLabelWithTitle(QStringLiteral("Camera Zoom"), content));
  zoom->addWidget(TestUiCreator::createContentLabelWithTitle(QStringLiteral("Camera SN"), content));
  QLineEdit *serial = field(QStringLiteral("Camera SN"));
  zoom->addWidget(serial);
  probeButton(zoom, QStringLiteral("Get Zoom"), serial, &LocalProbes::getCameraZoom, false);
}

MessageViewController *TestFeatureViewController::messagePage(int messageType) const {
  for (MessageViewController *page : pages) {
    if (page->messageType() == messageType)
      return page;
  }
  return nullptr;
}

bool TestFeatureViewController::openMessagePage(int messageType) {
  MessageViewController *page = messagePage(messageType);
  if (!page || page->panelIsOpening())
    return false;
  QString title;
  for (const PageWindow &window : kPageWindows) {
    if (window.type == messageType)
      title = QLatin1String(window.title);
  }
  const int left = width();
  // Made on the event loop, as the window itself is.
  QMetaObject::invokeMethod(
      page,
      [page, title, left] {
        page->setWindowTitle(title);
        page->setMinimumSize(300, 400);
        page->setGeometry(left, 0, 600, 900);
        page->show();
        page->raise();
        page->activateWindow();
      },
      Qt::QueuedConnection);
  return true;
}
