#include "IfVZudProcess.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

IfVZudProcess::Corrector &corrector() {
  static IfVZudProcess::Corrector instance;
  return instance;
}

QList<QPoint> fullFrame() { return {QPoint(0, 0), QPoint(1920, 0), QPoint(1920, 1080), QPoint(0, 1080)}; }

} // namespace

IfVZudProcess::IfVZudProcess() {
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  clientPath = QStringLiteral("RazozaAIPackage/AI_whiteboard_detection.exe");
  qDebug() << "exe file path:" << clientPath;
  qDebug() << "file_exists??  " << (QFileInfo(clientPath).isFile() ? "true" : "false");
}

void IfVZudProcess::setCorrector(Corrector next) { corrector() = std::move(next); }

void IfVZudProcess::setVertices(const QList<QPoint> &vertices, int mode) {
  if (mode != 0) {
    // The stage lists are replaced: appended corners would make every later
    // check fail.
    currentVertices = fullFrame();
    stage1Vertices = fullFrame();
    stage2Vertices = fullFrame();
    return;
  }
  currentVertices = vertices;
}

uchar *IfVZudProcess::correctFrame(uchar *frame, int width, int height) {
  const Corrector &correct = corrector();
  return correct ? correct(frame, width, height, currentVertices) : frame;
}

int IfVZudProcess::checkAutoscanVertices(const QString &stage) {
  qDebug() << "this is checkAutoscanVertices(): " << "verticeList: " << currentVertices;
  if (stage == QLatin1String("Stage2"))
    currentVertices = stage2Vertices;
  else if (stage == QLatin1String("Stage1"))
    currentVertices = stage1Vertices;
  else {
    qDebug() << "not 'Stage1' or  'Stage2' ";
    return 0;
  }
  if (currentVertices.size() != 4)
    return 0;
  const QPoint p0 = currentVertices[0];
  const QPoint p2 = currentVertices[2];
  if (p0.y() == 0 && p2 == QPoint(0, 0))
    return 0;
  if (p0.x() != 0)
    return 1;
  if (p0 == QPoint(0, 0) && p2 == QPoint(1920, 1080))
    return 0;
  return 1;
}
