#include "TestFeatureViewController.h"

#include "MessageViewController.h"
#include "TestStorage.h"
#include "TestUiCreator.h"

#include <QHBoxLayout>
#include <QLabel>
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

  const QColor blue(Qt::blue), grey(Qt::darkGray), red(Qt::red);
  addSection(QStringLiteral("XPC Service"), {QStringLiteral("Open Message")}, blue, TestStorageService);
  addSection(QStringLiteral("UVC"), {QStringLiteral("Messages")}, grey, TestStorageUvc);
  addSection(QStringLiteral("HID"), {QStringLiteral("Message")}, red, TestStorageHid);
  addSection(QStringLiteral("Sub Process"), {QStringLiteral("Message")}, red, TestStorageSubProcess);
}

void TestFeatureViewController::addSection(const QString &title, const QStringList &buttons, const QColor &line,
                                           int messageType) {
  QWidget *content = column->parentWidget();
  column->addWidget(TestUiCreator::createLabelWithTitle(title, content));
  auto *row = new QHBoxLayout;
  row->setSpacing(10);
  for (const QString &text : buttons) {
    QPushButton *button = TestUiCreator::createButtonWithTitle(text, content);
    connect(button, &QPushButton::clicked, this, [this, messageType] { openMessagePage(messageType); });
    row->addWidget(button);
  }
  row->addStretch();
  column->addLayout(row);
  column->addWidget(TestUiCreator::createBoxWithColor(line, content));
  pages.append(new MessageViewController(messageType));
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
