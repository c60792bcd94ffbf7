#pragma once

// Helpers of the virtual-camera tests: a client process that plays the
// plug-in (or any client) and prints what the service relays to it.
#include <QProcess>
#include <QStringList>

#include <memory>

#include <qtwait.h>

namespace vcamtest {

class ClientProcess {
public:
  explicit ClientProcess(const QString &name) {
    process.setProgram(QStringLiteral(VCAM_TEST_CLIENT));
    process.setArguments({name});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
      while (process.canReadLine())
        lines << QString::fromUtf8(process.readLine()).trimmed();
    });
    process.start();
  }
  ~ClientProcess() {
    process.kill();
    process.waitForFinished(30000);
  }
  // Waits for a line that starts with the text; true when one came.
  bool waitLine(const QString &start, int from = 0) {
    return vuritest::waitFor([&] { return indexOf(start, from) >= 0; });
  }
  int indexOf(const QString &start, int from = 0) const {
    for (int i = from; i < lines.size(); ++i)
      if (lines.at(i).startsWith(start))
        return i;
    return -1;
  }
  int count(const QString &start) const {
    int n = 0;
    for (const QString &line : lines)
      n += line.startsWith(start) ? 1 : 0;
    return n;
  }
  void send(const QString &command) { process.write((command + QLatin1Char('\n')).toUtf8()); }

  QProcess process;
  QStringList lines;
};

} // namespace vcamtest
