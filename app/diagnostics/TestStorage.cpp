#include "TestStorage.h"

MessageObject::MessageObject(const QString &sender, const QString &content)
    : sender(sender), content(content), time(QDateTime::currentDateTime()) {}

TestStorage *TestStorage::shared() {
  static TestStorage *instance = new TestStorage;
  return instance;
}

void TestStorage::addMessageForType(int, const MessageObject &) {}
