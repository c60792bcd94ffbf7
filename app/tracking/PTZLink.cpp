#include "PTZLink.h"

#include <QDebug>
#include <QPointer>

PTZLink *PTZLink::getInstance(QObject *parent) {
  // Owned by its parent: a later window gets a new one.
  static QPointer<PTZLink> instance;
  if (!instance)
    instance = new PTZLink(parent);
  return instance;
}

void PTZLink::UpdatePTZLink(const QList<Link> &links) {
  qDebug() << "PTZLink: no microphone connections in this build," << links.size() << "links ignored";
}

void PTZLink::startUSBMicTracking(int deviceIndex) {
  qDebug() << "PTZLink: no speakerphone tracking for device" << deviceIndex;
}
