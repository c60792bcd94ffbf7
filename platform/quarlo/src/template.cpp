#include <quarlo/template.h>

namespace quarlo {

Template::Template(const QString &source, const QString &sourceName)
    : QString(source), sourceName(sourceName) {}

int Template::setVariable(const QString &name, const QString &value) {
  const QString placeholder = QLatin1Char('{') + name + QLatin1Char('}');
  const int count = QString::count(placeholder);
  replace(placeholder, value);
  return count;
}

int Template::setCondition(const QString &name, bool value) {
  const QString endTag = QStringLiteral("{end ") + name + QLatin1Char('}');
  const QString elseTag = QStringLiteral("{else ") + name + QLatin1Char('}');
  int count = 0;
  for (const bool negated : {false, true}) {
    const QString startTag = QLatin1String(negated ? "{ifnot " : "{if ") + name + QLatin1Char('}');
    const bool keepFirst = value != negated;
    int start;
    while ((start = indexOf(startTag)) >= 0) {
      const int end = indexOf(endTag, start + startTag.size());
      if (end < 0) {
        qWarning("Template: missing %s in %s", qPrintable(endTag), qPrintable(sourceName));
        return count;
      }
      const int elseAt = indexOf(elseTag, start + startTag.size());
      const bool hasElse = elseAt >= 0 && elseAt < end;
      const int firstFrom = start + startTag.size();
      const int firstTo = hasElse ? elseAt : end;
      const QString kept = keepFirst ? mid(firstFrom, firstTo - firstFrom)
                           : hasElse ? mid(elseAt + elseTag.size(), end - elseAt - elseTag.size())
                                     : QString();
      replace(start, end + endTag.size() - start, kept);
      ++count;
    }
  }
  return count;
}

int Template::loop(const QString &name, int repetitions) {
  const QString startTag = QStringLiteral("{loop ") + name + QLatin1Char('}');
  const QString endTag = QStringLiteral("{end ") + name + QLatin1Char('}');
  int count = 0;
  int start;
  while ((start = indexOf(startTag)) >= 0) {
    const int end = indexOf(endTag, start + startTag.size());
    if (end < 0) {
      qWarning("Template: missing %s in %s", qPrintable(endTag), qPrintable(sourceName));
      return count;
    }
    const QString body = mid(start + startTag.size(), end - start - startTag.size());
    QString expanded;
    for (int i = 0; i < repetitions; ++i) {
      QString copy = body;
      copy.replace(QLatin1Char('{') + name + QLatin1Char('.'),
                   QLatin1Char('{') + name + QString::number(i) + QLatin1Char('.'));
      expanded += copy;
    }
    replace(start, end + endTag.size() - start, expanded);
    ++count;
  }
  return count;
}

} // namespace quarlo
