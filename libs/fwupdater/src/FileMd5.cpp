#include "FileMd5.h"

#include <QCryptographicHash>
#include <QFile>

QString fileMd5(const QString &path, bool *opened) {
  QFile file(path);
  const bool isOpen = file.open(QIODevice::ReadOnly);
  if (opened)
    *opened = isOpen;
  if (!isOpen)
    return QString();
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&file) || !file.atEnd())
    return QString();
  return QString::fromLatin1(hash.result().toHex());
}
