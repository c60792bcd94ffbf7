#pragma once

#include <QString>
#include <QStringList>

// The argument text of a command read as fields split at one separator,
// empty fields kept. A missing field reads as the empty text, a missing or
// malformed number as 0.
class CommandArgs {
public:
  explicit CommandArgs(const QString &text, QChar separator = QLatin1Char(','))
      : fields(text.split(separator)) {}

  int count() const { return fields.size(); }
  QString text(int i) const { return fields.value(i); }
  int number(int i) const { return fields.value(i).toInt(); }

private:
  QStringList fields;
};
