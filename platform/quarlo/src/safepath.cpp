#include "safepath.h"

#include <QFileInfo>
#include <QStringList>

namespace quarlo {

QString resolveUnderRoot(const QString &root, const QString &relative, bool *forbidden) {
  *forbidden = false;
  if (root.isEmpty())
    return QString();
  if (relative.contains(QChar(0)) || relative.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
    *forbidden = true;
    return QString();
  }
  const QString canonical = QFileInfo(root + QLatin1Char('/') + relative).canonicalFilePath();
  if (canonical.isEmpty())
    return QString();
  if (canonical != root && !canonical.startsWith(root + QLatin1Char('/'))) {
    *forbidden = true;
    return QString();
  }
  return canonical;
}

} // namespace quarlo
