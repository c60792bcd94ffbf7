#include "SystemLog.h"

#include <QDateTime>

#include <cstdarg>
#include <cstdio>

void systemLog(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const QByteArray stamp =
      QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
  fprintf(stderr, "%s Razoza: %s\n", stamp.constData(), text);
  fflush(stderr);
}
