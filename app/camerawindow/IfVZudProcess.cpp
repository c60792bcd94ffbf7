#include "IfVZudProcess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include "MacOpenCVWrapper.h"

namespace {

const QList<QPoint> kFullFrame{{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};

} // namespace

IfVZudProcess::IfVZudProcess() {
  // Relative paths of the add-on package resolve against the program's folder.
  if (QCoreApplication::instance())
    QDir::setCurrent(QCoreApplication::applicationDirPath());
  clientPath = QStringLiteral("RazozaAIPackage/AI_whiteboard_detection.exe");
  qDebug() << "exe file path:" << clientPath;
  qDebug() << "file_exists??  " << (QFileInfo(clientPath).isFile() ? "true" : "false");
}

void IfVZudProcess::setVertices(const QList<QPoint> &vertices, int mode) {
  if (mode != 0) {
    // Each automatic start begins from the full frame; the stages are
    // replaced, not extended, so a later check still sees four points.
    currentVertices = kFullFrame;
    stage1Vertices = kFullFrame;
    stage2Vertices = kFullFrame;
    return;
  }
  currentVertices = vertices;
}

uchar *IfVZudProcess::correctFrame(uchar *frame, int width, int height) {
  return macOpenCVCorrect(frame, width, height, currentVertices);
}

int IfVZudProcess::checkAutoscanVertices(const QString &stage) {
  qDebug() << "this is checkAutoscanVertices(): " << "verticeList: " << currentVertices;
  if (stage == QLatin1String("Stage2")) {
    currentVertices = stage2Vertices;
  } else if (stage == QLatin1String("Stage1")) {
    currentVertices = stage1Vertices;
  } else {
    qDebug() << "not 'Stage1' or  'Stage2' ";
    return 0;
  }
  if (currentVertices.size() != 4)
    return 0;
  const QPoint p0 = currentVertices[0], p2 = currentVertices[2];
  if (p0.y() == 0 && p2 == QPoint(0, 0))
    return 0;
  if (p0.x() != 0)
    return 1;
  if (p0 == QPoint(0, 0) && p2 == QPoint(1920, 1080))
    return 0;
  return 1;
}
