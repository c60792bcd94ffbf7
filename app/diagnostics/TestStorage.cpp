#include "TestStorage.h"

#include "DiagnosticHooks.h"
#include "VirtualZudSettings.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

namespace {
// The device layer sits below this folder: the store hands itself in.
[[maybe_unused]] const bool deviceLayerStore = [] {
  devicelayer::installDiagnosticStore(
      {[](int type, const QString &sender, const QString &content) {
         TestStorage::shared()->addMessageForType(type, MessageObject(sender, content));
       },
       [] { return TestStorage::shared()->getStreamFps(); }});
  return true;
}();
} // namespace

MessageObject::MessageObject(const QString &sender, const QString &content)
    : MessageObject(sender, QDateTime::currentDateTime(), content) {}

MessageObject::MessageObject(const QString &sender, const QDateTime &timestamp, const QString &content)
    : sender(sender), timestamp(timestamp), content(content) {}

QString MessageObject::flatMessage() const {
  return QStringLiteral("sender: %1, date: %2, content: %3")
      .arg(sender, timestamp.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz")), content);
}

TestStorage *TestStorage::shared() {
  static TestStorage *instance = new TestStorage;
  return instance;
}

int TestStorage::capacityOf(int type) { return type == TestStorageHid ? 500 : 100; }

void TestStorage::addMessageForType(int type, const MessageObject &message) {
  addMessagesForType(type, {message});
}

void TestStorage::addMessagesForType(int type, const QList<MessageObject> &messages) {
  if (!settingsDebugEnable())
    return;
  QMutexLocker locker(&lock);
  if (!isValid(type))
    return;
  // A batch keeps the capacity too, so a list never grows without bound.
  QList<MessageObject> &list = lists[type];
  list.append(messages);
  const int excess = list.size() - capacityOf(type);
  if (excess > 0)
    list.erase(list.begin(), list.begin() + excess);
  notifyLocked(type);
}

void TestStorage::clearMessagesForType(int type) {
  QMutexLocker locker(&lock);
  if (!isValid(type))
    return;
  lists[type].clear();
  notifyLocked(type);
}

QList<MessageObject> TestStorage::getMessagesForType(int type) const {
  QMutexLocker locker(&lock);
  return isValid(type) ? lists[type] : QList<MessageObject>();
}

void TestStorage::registerForMessageType(int type, Listener listener) {
  QMutexLocker locker(&lock);
  if (isValid(type))
    listeners[type] = std::move(listener);
}

void TestStorage::notifyLocked(int type) {
  if (listeners[type])
    listeners[type](lists[type]);
}

bool TestStorage::settingsDebugEnable() const {
  const QString path = userVirtualZudSettingsPath();
  if (!QFileInfo(path).isFile()) {
    qDebug("%s - file not found at: %s", "TestStorage::settingsDebugEnable", qPrintable(path));
    return false;
  }
  return loadUserVirtualZudSettings().value(QStringLiteral("debug_enable")).toBool();
}

void TestStorage::setStreamFps(int fps) {
  QMutexLocker locker(&lock);
  streamFps = fps;
}

int TestStorage::getStreamFps() const {
  QMutexLocker locker(&lock);
  return streamFps;
}

QString TestStorage::convertToString(const char *buffer) {
  if (!buffer)
    return QString();
  return QStringLiteral("buf: ") + QString::fromUtf8(buffer, int(qstrnlen(buffer, 512)));
}

QString TestStorage::flatMessageOfArray(const QList<MessageObject> &messages) {
  QString text = QStringLiteral("{\n");
  for (const MessageObject &message : messages)
    text += message.flatMessage() + QLatin1Char('\n');
  return text + QStringLiteral("};");
}

MessageStoreBridge &MessageStoreBridge::instance() {
  static MessageStoreBridge bridge;
  return bridge;
}

void MessageStoreBridge::addMessage(int type, const QString &sender, const QString &content) {
  TestStorage::shared()->addMessageForType(type, MessageObject(sender, content));
}

void MessageStoreBridge::addMessages(int type, const QList<QPair<QString, QString>> &contentAndSender) {
  if (contentAndSender.isEmpty())
    return;
  const QDateTime now = QDateTime::currentDateTime();
  QList<MessageObject> messages;
  for (const auto &pair : contentAndSender)
    messages.append(MessageObject(pair.second, now, pair.first));
  TestStorage::shared()->addMessagesForType(type, messages);
}

namespace {

// The printable characters of the bytes, between square brackets.
QString printableOf(const QByteArray &bytes) {
  QString text = QStringLiteral("[");
  for (const char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7f)
      text += QLatin1Char(byte);
  }
  return text + QLatin1Char(']');
}

QString dataPart(const char *name, const QByteArray &bytes) {
  if (bytes.isEmpty())
    return QStringLiteral("\n%1: (none)").arg(QLatin1String(name));
  return QStringLiteral("\n%1 ASCII: %2").arg(QLatin1String(name), printableOf(bytes));
}

} // namespace

MessageObject PropertyLogger::messageObjectFromLogEntry(const PropertyLogEntry &e) {
  // Built piece by piece so that a "%" in a method or device name stays text.
  const auto number = [](int value) { return QString::number(value); };
  const QString content =
      QStringLiteral("Method: ") + e.method + QStringLiteral("\nDeviceID: ") + e.deviceId +
      QStringLiteral("\nSelector: ") + number(e.ctrlSelector) + QStringLiteral("\nExtNum: ") + number(e.extNum) +
      QStringLiteral("\nCmdTag: ") + number(e.cmdTag) + QStringLiteral("\nReportType: ") + number(e.reportType) +
      QStringLiteral("\nPropertyID: ") + number(e.propertyId) + QStringLiteral("\nPropertyValue: ") +
      number(e.propertyValue) + QStringLiteral("\nMin: ") + number(e.minValue) + QStringLiteral("\nMax: ") +
      number(e.maxValue) + QStringLiteral("\nDefault: ") + number(e.defaultValue) +
      QStringLiteral("\nIsAbsolute: ") + (e.isAbsolute ? QStringLiteral("YES") : QStringLiteral("NO")) +
      QStringLiteral("\nResult: ") + number(e.resultCode) + dataPart("Input", e.input) +
      dataPart("Output", e.output);
  return MessageObject(e.method, content);
}

void PropertyLogger::logHIDAccess(const PropertyLogEntry &entry) {
  const MessageObject message = messageObjectFromLogEntry(entry);
  qDebug("[PropertyLog] %s", qPrintable(message.content));
  TestStorage::shared()->addMessageForType(TestStorageHid, message);
}
