#pragma once

#include <QDateTime>
#include <QString>

// One diagnostic message, stamped with its creation time.
struct MessageObject {
  MessageObject(const QString &sender, const QString &content);
  QString sender;
  QString content;
  QDateTime time;
};

// Types of diagnostic messages used by the foundation and the device layer.
enum TestStorageMessageType { TestStorageService = 0, TestStorageHid = 3, TestStorageUvc = 4 };

// The process-wide diagnostic message store. This build keeps no messages.
class TestStorage {
public:
  static TestStorage *shared();

  void addMessageForType(int type, const MessageObject &message);
  // The stream frame rate set by the developer window; 30 until set.
  int getStreamFps() const { return 30; }

private:
  TestStorage() = default;
};
