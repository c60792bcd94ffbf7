#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "qtwait.h"
#include <QMutex>
#include <QStringList>

// Collects the program's log lines while it exists.
class LogCapture {
public:
  LogCapture();
  ~LogCapture();
  QStringList lines() const;
  bool contains(const QString &text) const;
};

#include <QString>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

using vuritest::onHandlerThread;
using vuritest::waitFor;
