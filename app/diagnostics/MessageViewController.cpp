#include "MessageViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

namespace {

const char *const kTimeFormat = "yyyy/MM/dd HH:mm:ss.zzz";

} // namespace

// What the store's listener shares with the window: the latest list, the
// window while it exists, and whether a reload of it is already on its way.
// The listener runs on the store's writers' threads; the window reads the
// list on its own.
struct MessageViewController::Feed {
  QMutex lock;
  QList<MessageObject> messages;
  QPointer<MessageViewController> window;
  bool reloadPosted = false;
};

MessageView::MessageView(QWidget *parent)
    : QWidget(parent), senderLabel(new QLabel(this)), timestampLabel(new QLabel(this)),
      contentLabel(new QLabel(this)) {
  QFont bold = senderLabel->font();
  bold.setBold(true);
  bold.setPointSize(15);
  senderLabel->setFont(bold);
  timestampLabel->setAlignment(Qt::AlignRight);
  timestampLabel->setStyleSheet(QStringLiteral("color: lightgray;"));
  contentLabel->setWordWrap(true);
  contentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 10, 5);
  layout->setSpacing(5);
  layout->addWidget(senderLabel);
  layout->addWidget(contentLabel);
  layout->addWidget(timestampLabel);
}

void MessageView::configureWithMessage(const MessageObject &message) {
  senderLabel->setText(message.sender);
  timestampLabel->setText(message.timestamp.toString(QLatin1String(kTimeFormat)));
  contentLabel->setText(message.content);
}

MessageViewController::MessageViewController(int messageType, QWidget *parent)
    : QWidget(parent), type(messageType), feed(std::make_shared<Feed>()),
      messageListView(new QListWidget(this)), autoScrollSwitch(new QCheckBox(tr("Auto Scroll"), this)) {
  resize(400, 600);
  auto *controls = new QHBoxLayout;
  controls->setSpacing(10);
  const auto button = [&](const QString &text, void (MessageViewController::*action)()) {
    auto *widget = new QPushButton(text, this);
    connect(widget, &QPushButton::clicked, this, action);
    controls->addWidget(widget);
  };
  button(QStringLiteral("Close"), &MessageViewController::closeMessage);
  button(QStringLiteral("Add Message"), &MessageViewController::addMessage);
  button(QStringLiteral("Copy All"), &MessageViewController::copyAllMessages);
  controls->addWidget(autoScrollSwitch);
  connect(autoScrollSwitch, &QCheckBox::toggled, this, &MessageViewController::toggleAutoScroll);
  button(QStringLiteral("Clear"), &MessageViewController::clearButtonSender);
  messageListView->setSpacing(5);
  messageListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  messageListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  layout->addLayout(controls);
  layout->addWidget(messageListView);

  feed->window = this;
  feed->messages = TestStorage::shared()->getMessagesForType(type);
  const std::weak_ptr<Feed> weak = feed;
  TestStorage::shared()->registerForMessageType(type, [weak](const QList<MessageObject> &messages) {
    const std::shared_ptr<Feed> shared = weak.lock();
    if (!shared)
      return;
    QMutexLocker locker(&shared->lock);
    shared->messages = messages;
    // A burst of messages rebuilds the list once.
    if (shared->window && !std::exchange(shared->reloadPosted, true))
      QMetaObject::invokeMethod(shared->window.data(), &MessageViewController::reload, Qt::QueuedConnection);
  });
  // The list is built when the window shows: the developer window makes its
  // message pages hidden, and hundreds of stored messages would hold it up.
}

MessageViewController::~MessageViewController() {
  QMutexLocker locker(&feed->lock);
  feed->window = nullptr;
}

QList<MessageObject> MessageViewController::messages() const {
  QMutexLocker locker(&feed->lock);
  return feed->messages;
}

void MessageViewController::reload() {
  QList<MessageObject> snapshot;
  {
    QMutexLocker locker(&feed->lock);
    feed->reloadPosted = false;
    snapshot = feed->messages;
  }
  // A closed window keeps only the list; showing it builds the cards.
  if (!isVisible())
    return;
  messageListView->clear();
  for (const MessageObject &message : snapshot) {
    auto *item = new QListWidgetItem(messageListView);
    auto *card = new MessageView;
    card->configureWithMessage(message);
    card->setFixedWidth(messageListView->viewport()->width() - 10);
    item->setSizeHint(QSize(card->width(), card->sizeHint().height()));
    messageListView->setItemWidget(item, card);
  }
  scrollToBottom();
}

void MessageViewController::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  reload();  // updates that came while the window was closed
}

void MessageViewController::scrollToBottom() {
  if (shouldAutoScrollToBottom)
    messageListView->scrollToBottom();
}

void MessageViewController::closeMessage() { window()->close(); }

void MessageViewController::addMessage() {
  TestStorage::shared()->addMessageForType(
      type, MessageObject(QStringLiteral("MessageViewController::addMessage"),
                          QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                         "tempor incididunt ut labore et dolore magna aliqua.")));
}

QString MessageViewController::copyText(const QList<MessageObject> &messages) {
  QStringList texts;
  for (const MessageObject &message : messages)
    texts.append(QStringLiteral("Sender: %1\nTimestamp: %2\nContent: %3")
                     .arg(message.sender, message.timestamp.toString(QLatin1String(kTimeFormat)), message.content));
  return texts.join(QStringLiteral("\n\n"));
}

void MessageViewController::copyAllMessages() {
  QClipboard *clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(copyText(messages()));
}

void MessageViewController::toggleAutoScroll(bool on) { shouldAutoScrollToBottom = on; }

void MessageViewController::clearButtonSender() { TestStorage::shared()->clearMessagesForType(type); }
