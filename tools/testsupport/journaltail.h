#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace vuritest {

// The lines a device journal gained since the last look: one per transfer.
class JournalTail {
public:
  void follow(const QString &journal) {
    path = journal;
    seen = 0;
  }
  const QString &file() const { return path; }

  QStringList newLines() {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      return {};
    file.seek(seen);
    const QString text = QString::fromUtf8(file.readAll());
    seen = file.pos();
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

private:
  QString path;
  qint64 seen = 0;
};

} // namespace vuritest
