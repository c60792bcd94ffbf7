#include "MessageViewController.h"
#include "VirtualZudSettings.h"

#include "qtwait.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using vuritest::waitFor;

class MessageWindow : public ::testing::Test {
protected:
  void SetUp() override {
    QVariantMap settings;
    settings.insert("debug_enable", true);
    ASSERT_TRUE(saveUserVirtualZudSettings(settings));
    TestStorage::shared()->clearMessagesForType(TestStorageUvc);
  }
  static int shown(const MessageViewController &window) {
    return window.findChild<QListWidget *>()->count();
  }
};

TEST_F(MessageWindow, ShowsStoredMessagesAtOnceAndNewOnesLive) {
  TestStorage::shared()->addMessageForType(TestStorageUvc, MessageObject("early", "one"));
  MessageViewController window(TestStorageUvc);
  window.show();
  EXPECT_EQ(shown(window), 1);

  QThread *writer = QThread::create(
      [] { TestStorage::shared()->addMessageForType(TestStorageUvc, MessageObject("device", "two")); });
  writer->start();
  writer->wait();
  delete writer;
  EXPECT_TRUE(waitFor([&] { return shown(window) == 2; }, 30000));
  EXPECT_EQ(window.messages().last().content, "two");

  window.clearButtonSender();
  EXPECT_TRUE(waitFor([&] { return shown(window) == 0; }, 30000));
}

TEST_F(MessageWindow, ASecondWindowOfTheTypeTakesTheUpdates) {
  MessageViewController first(TestStorageUvc);
  {
    MessageViewController second(TestStorageUvc);
    TestStorage::shared()->addMessageForType(TestStorageUvc, MessageObject("a", "b"));
    EXPECT_EQ(second.messages().size(), 1);
    EXPECT_TRUE(first.messages().isEmpty());
  }
  // The store's listener outlives the closed window and does no harm.
  TestStorage::shared()->addMessageForType(TestStorageUvc, MessageObject("a", "c"));
  EXPECT_EQ(TestStorage::shared()->getMessagesForType(TestStorageUvc).size(), 2);
}

TEST_F(MessageWindow, CopyAllJoinsTheMessagesAndAnEmptyListCopiesNothing) {
  MessageViewController window(TestStorageUvc);
  window.copyAllMessages();
  EXPECT_EQ(QApplication::clipboard()->text(), "");

  const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
  EXPECT_EQ(MessageViewController::copyText({MessageObject("s1", when, "c1"), MessageObject("s2", when, "c2")}),
            "Sender: s1\nTimestamp: 2024/01/02 03:04:05.006\nContent: c1\n\n"
            "Sender: s2\nTimestamp: 2024/01/02 03:04:05.006\nContent: c2");
  window.addMessage();
  window.copyAllMessages();
  EXPECT_TRUE(QApplication::clipboard()->text().contains("Content: Lorem ipsum dolor sit amet"));
}

} // namespace

#include "TestFeatureViewController.h"

namespace {

TEST_F(MessageWindow, TheDeveloperWindowOpensEachMessagePageOnce) {
  TestFeatureViewController *window = TestFeatureViewController::shared();
  for (int type : {int(TestStorageService), int(TestStorageUvc), int(TestStorageHid), int(TestStorageSubProcess)}) {
    MessageViewController *page = window->messagePage(type);
    ASSERT_NE(page, nullptr) << type;
    EXPECT_TRUE(window->openMessagePage(type));
    ASSERT_TRUE(waitFor([&] { return page->panelIsOpening(); }, 30000));
    EXPECT_FALSE(window->openMessagePage(type));  // already open: nothing happens
    page->close();
  }
  EXPECT_EQ(window->messagePage(TestStorageHid)->windowTitle(), "HID Message");
  EXPECT_EQ(window->messagePage(TestStorageAi), nullptr);
}

// The developer window opens at once however full the store is: its
// message pages, hidden, keep the list and build no card of it, not when
// they are made and not as messages come; a page that shows builds them.
TEST_F(MessageWindow, TheDeveloperWindowsHiddenMessagePagesBuildNothing) {
  const int full = TestStorage::capacityOf(TestStorageHid);
  const auto fill = [](int count) {
    QList<MessageObject> messages;
    for (int i = 0; i < count; ++i)
      messages << MessageObject("device", QString("exchange %1").arg(i));
    TestStorage::shared()->addMessagesForType(TestStorageHid, messages);
  };
  TestStorage::shared()->clearMessagesForType(TestStorageHid);
  fill(full);
  MessageViewController *page = TestFeatureViewController::shared()->messagePage(TestStorageHid);
  fill(1);
  QApplication::processEvents();
  ASSERT_FALSE(page->isVisible());
  EXPECT_EQ(shown(*page), 0);
  EXPECT_EQ(page->messages().size(), full) << "the list is kept";
  ASSERT_TRUE(TestFeatureViewController::shared()->openMessagePage(TestStorageHid));
  EXPECT_TRUE(waitFor([&] { return shown(*page) == full; }, 30000));
  page->close();
}

} // namespace
