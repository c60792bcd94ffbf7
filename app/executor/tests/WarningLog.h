#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <utility>

// Collects the warnings given while it lives, passing every message on.
class WarningLog {
public:
  WarningLog() { previous = qInstallMessageHandler(&WarningLog::handle); }
  ~WarningLog() { qInstallMessageHandler(previous); }
  WarningLog(const WarningLog &) = delete;
  WarningLog &operator=(const WarningLog &) = delete;

  static bool contains(const QString &text) {
    for (const QString &line : lines)
      if (line.contains(text))
        return true;
    return false;
  }
  // The warnings given since the last take.
  static QStringList take() { return std::exchange(lines, {}); }

private:
  static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg)
      lines << message;
    if (previous)
      previous(type, context, message);
  }
  static inline QtMessageHandler previous = nullptr;
  static inline QStringList lines;
};
