#include "TestStorage.h"
#include "VirtualZudSettings.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

void setDeveloperSwitch(bool on) {
  QVariantMap settings = loadUserVirtualZudSettings();
  settings.insert(QStringLiteral("debug_enable"), on);
  ASSERT_TRUE(saveUserVirtualZudSettings(settings));
}

// The store is process-wide: each test starts from empty lists, no
// listeners and the developer switch on.
class MessageStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    setDeveloperSwitch(true);
    for (int type = TestStorageService; type <= TestStorageAi; ++type) {
      store->registerForMessageType(type, nullptr);
      store->clearMessagesForType(type);
    }
  }
  TestStorage *store = TestStorage::shared();
};

TEST_F(MessageStoreTest, KeepsNothingWhileTheDeveloperSwitchIsOffOrMissing) {
  int calls = 0;
  store->registerForMessageType(TestStorageUvc, [&](const QList<MessageObject> &) { ++calls; });
  setDeveloperSwitch(false);
  store->addMessageForType(TestStorageUvc, MessageObject("a", "off"));
  store->addMessagesForType(TestStorageUvc, {MessageObject("a", "off")});
  ASSERT_TRUE(QFile::remove(userVirtualZudSettingsPath()));
  store->addMessageForType(TestStorageUvc, MessageObject("a", "missing"));
  EXPECT_TRUE(store->getMessagesForType(TestStorageUvc).isEmpty());
  EXPECT_EQ(calls, 0);

  setDeveloperSwitch(true);
  store->addMessageForType(TestStorageUvc, MessageObject("a", "on"));
  ASSERT_EQ(store->getMessagesForType(TestStorageUvc).size(), 1);
  EXPECT_EQ(calls, 1);
}

TEST_F(MessageStoreTest, EachTypeKeepsItsNewestMessagesUpToItsCapacity) {
  for (int type : {int(TestStorageUvc), int(TestStorageHid)}) {
    const int capacity = TestStorage::capacityOf(type);
    for (int i = 0; i <= capacity; ++i)
      store->addMessageForType(type, MessageObject("w", QString::number(i)));
    const QList<MessageObject> kept = store->getMessagesForType(type);
    ASSERT_EQ(kept.size(), capacity) << type;
    EXPECT_EQ(kept.first().content, "1") << type;
    EXPECT_EQ(kept.last().content, QString::number(capacity)) << type;
  }
  EXPECT_EQ(TestStorage::capacityOf(TestStorageHid), 500);
  EXPECT_TRUE(store->getMessagesForType(TestStorageService).isEmpty());
}

TEST_F(MessageStoreTest, BatchAddsAreTrimmedToTheCapacityInOrder) {
  QList<QPair<QString, QString>> batch;
  for (int i = 0; i < 150; ++i)
    batch.append({QString::number(i), "sender"});
  MessageStoreBridge::instance().addMessages(TestStorageService, batch);
  const QList<MessageObject> kept = store->getMessagesForType(TestStorageService);
  ASSERT_EQ(kept.size(), 100);
  EXPECT_EQ(kept.first().content, "50");
  EXPECT_EQ(kept.first().sender, "sender");
  EXPECT_EQ(kept.first().timestamp, kept.last().timestamp);
}

TEST_F(MessageStoreTest, ListenersSeeAddsAndClearsAndOnlyTheLastOneIsKept) {
  QList<int> first, second;
  store->registerForMessageType(TestStorageAi, [&](const QList<MessageObject> &l) { first.append(l.size()); });
  store->addMessageForType(TestStorageAi, MessageObject("a", "1"));
  store->registerForMessageType(TestStorageAi, [&](const QList<MessageObject> &l) { second.append(l.size()); });
  store->addMessageForType(TestStorageAi, MessageObject("a", "2"));
  store->clearMessagesForType(TestStorageAi);
  EXPECT_EQ(first, QList<int>({1}));
  EXPECT_EQ(second, QList<int>({2, 0}));
}

TEST_F(MessageStoreTest, UnknownTypesChangeNothing) {
  bool called = false;
  store->registerForMessageType(7, [&](const QList<MessageObject> &) { called = true; });
  store->addMessageForType(7, MessageObject("a", "b"));
  store->addMessageForType(-1, MessageObject("a", "b"));
  store->clearMessagesForType(7);
  EXPECT_TRUE(store->getMessagesForType(7).isEmpty());
  EXPECT_FALSE(called);
}

TEST_F(MessageStoreTest, WritersOnManyThreadsLoseNothing) {
  QList<QThread *> threads;
  for (int t = 0; t < 4; ++t)
    threads.append(QThread::create([this] {
      for (int i = 0; i < 100; ++i)
        store->addMessageForType(TestStorageHid, MessageObject("t", QString::number(i)));
    }));
  for (QThread *thread : threads)
    thread->start();
  for (QThread *thread : threads) {
    thread->wait();
    delete thread;
  }
  EXPECT_EQ(store->getMessagesForType(TestStorageHid).size(), 400);
}

TEST(MessageTexts, FlatFormsAndPropertyLogs) {
  const MessageObject message("Dock", QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 12)), "hello");
  EXPECT_EQ(message.flatMessage(), "sender: Dock, date: 2024/03/05 07:08:09.012, content: hello");
  EXPECT_EQ(TestStorage::flatMessageOfArray({message, message}),
            "{\n" + message.flatMessage() + "\n" + message.flatMessage() + "\n};");
  EXPECT_EQ(TestStorage::convertToString(nullptr), "");
  EXPECT_EQ(TestStorage::convertToString(QByteArray(600, 'x').constData()), "buf: " + QString(512, 'x'));

  PropertyLogEntry entry;
  entry.method = "GET%1";
  entry.deviceId = "dev";
  entry.ctrlSelector = 5;
  entry.extNum = 2;
  entry.input = QByteArray("\x41\x00\x42", 3);
  const QString content = PropertyLogger::messageObjectFromLogEntry(entry).content;
  EXPECT_TRUE(content.startsWith("Method: GET%1\nDeviceID: dev\nSelector: 5\nExtNum: 2\nCmdTag: -999\n"))
      << content.toStdString();
  EXPECT_TRUE(content.contains("\nIsAbsolute: NO\nResult: 0\nInput ASCII: [AB]\nOutput: (none)"))
      << content.toStdString();
}

} // namespace
