#include "SysLog.h"

#include <QDateTime>
#include <cstdarg>
#include <cstdio>

void sysLog(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  const QByteArray stamp =
      QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz").toUtf8();
  fprintf(stderr, "%s %s\n", stamp.constData(), text.toUtf8().constData());
}
