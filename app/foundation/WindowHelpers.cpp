#include "WindowHelpers.h"

#include <QGuiApplication>
#include <QScreen>

float getDpiScale() {
  QScreen *screen = QGuiApplication::primaryScreen();
  return screen ? float(screen->logicalDotsPerInchX()) / 96.0f : 1.0f;
}

QString &appendCString(QString &text, const char *s) {
  if (s)
    text += QString::fromUtf8(s);
  return text;
}
