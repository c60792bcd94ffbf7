#pragma once

#include <QWidget>
#include <memory>

#include "TestStorage.h"

class QCheckBox;
class QLabel;
class QListWidget;

// One message as a card: sender, content, and time stamp.
class MessageView : public QWidget {
  Q_OBJECT
public:
  explicit MessageView(QWidget *parent = nullptr);
  void configureWithMessage(const MessageObject &message);

private:
  QLabel *senderLabel;
  QLabel *timestampLabel;
  QLabel *contentLabel;
};

// A live list of the messages of one type of the diagnostic store, with
// Close, Add Message (a test message), Copy All, an auto-scroll switch and
// Clear. It becomes the store's listener for its type, taking the updates
// away from any earlier window of the same type.
class MessageViewController : public QWidget {
  Q_OBJECT
public:
  explicit MessageViewController(int messageType, QWidget *parent = nullptr);
  ~MessageViewController() override;

  int messageType() const { return type; }
  bool panelIsOpening() const { return isVisible(); }
  // The messages shown (oldest first).
  QList<MessageObject> messages() const;
  // The texts "Copy All" puts on the clipboard.
  static QString copyText(const QList<MessageObject> &messages);

public slots:
  void closeMessage();
  void addMessage();
  void copyAllMessages();
  void toggleAutoScroll(bool on);
  void clearButtonSender();
  void scrollToBottom();

protected:
  void showEvent(QShowEvent *event) override;

private:
  struct Feed;
  void reload();

  int type;
  std::shared_ptr<Feed> feed;
  QListWidget *messageListView;
  QCheckBox *autoScrollSwitch;
  bool shouldAutoScrollToBottom = false;
};
