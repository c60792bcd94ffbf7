#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QRecursiveMutex>
#include <QString>
#include <QVector>
#include <functional>

// One diagnostic message: who wrote it, when, and what it says.
struct MessageObject {
  // Stamped with the current time.
  MessageObject(const QString &sender, const QString &content);
  MessageObject(const QString &sender, const QDateTime &timestamp, const QString &content);

  // "sender: S, date: yyyy/MM/dd HH:mm:ss.SSS, content: C" in local time.
  QString flatMessage() const;

  QString sender;
  QDateTime timestamp;
  QString content;
};

// The kinds of diagnostic messages; the store keeps one list per kind.
enum TestStorageMessageType : int {
  TestStorageService = 0,
  TestStorageHelper = 1,
  TestStorageSystem = 2,
  TestStorageHid = 3,
  TestStorageUvc = 4,
  TestStorageSubProcess = 5,
  TestStorageAi = 6,
};

// The process-wide store of diagnostic messages for developers. It keeps
// messages only while the developer switch "debug_enable" of the per-user
// virtual-camera settings is on; each list holds the newest 100 messages
// (500 for hid). Writers call from any thread: every operation runs under
// one lock, and a listener is called under it with the updated list, so
// it must hand interface work to its own thread.
class TestStorage {
public:
  using Listener = std::function<void(const QList<MessageObject> &)>;

  static TestStorage *shared();

  // Unknown types change nothing.
  void addMessageForType(int type, const MessageObject &message);
  void addMessagesForType(int type, const QList<MessageObject> &messages);
  void clearMessagesForType(int type);
  // Oldest first; empty for an unknown type.
  QList<MessageObject> getMessagesForType(int type) const;
  // Replaces the type's listener; there is at most one per type.
  void registerForMessageType(int type, Listener listener);

  // The developer switch, read from the settings file on every call.
  bool settingsDebugEnable() const;

  // The frame rate of the developer test stream; 30 until set.
  void setStreamFps(int fps);
  int getStreamFps() const;

  // "buf: " and the text up to its end or its first 512 bytes; empty for null.
  static QString convertToString(const char *buffer);
  // "{\n", each message's flat form and "\n", then "};".
  static QString flatMessageOfArray(const QList<MessageObject> &messages);

  static int capacityOf(int type);

private:
  TestStorage() = default;
  static bool isValid(int type) { return type >= TestStorageService && type <= TestStorageAi; }
  void notifyLocked(int type);

  static constexpr int kTypeCount = TestStorageAi + 1;
  mutable QRecursiveMutex lock;
  QList<MessageObject> lists[kTypeCount];
  Listener listeners[kTypeCount];
  int streamFps = 30;
};

// The Qt-side entry for writers that hold plain texts.
class MessageStoreBridge {
public:
  static MessageStoreBridge &instance();
  void addMessage(int type, const QString &sender, const QString &content);
  // Each pair is (content, sender); all messages share one time stamp.
  void addMessages(int type, const QList<QPair<QString, QString>> &contentAndSender);

private:
  MessageStoreBridge() = default;
};

// One HID or UVC property access as the device layer reports it. Values a
// plain access lacks stay at -999.
struct PropertyLogEntry {
  QString method;
  QString deviceId;
  int ctrlSelector = 0;
  int extNum = 0;
  int cmdTag = -999;
  int reportType = -999;
  QByteArray input;
  QByteArray output;
  int propertyId = -999;
  int propertyValue = -999;
  int minValue = -999;
  int maxValue = -999;
  int defaultValue = -999;
  bool isAbsolute = false;
  int resultCode = 0;
};

// Turns property accesses into hid messages of the store.
class PropertyLogger {
public:
  // Logs "[PropertyLog] " with the content and adds it as type hid.
  static void logHIDAccess(const PropertyLogEntry &entry);
  static MessageObject messageObjectFromLogEntry(const PropertyLogEntry &entry);
};
