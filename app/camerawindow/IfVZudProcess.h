#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

// The preview's link to the keystone auto-scan of the AI add-on package: it
// keeps the keystone vertices, corrects each keystone frame with them and
// answers the auto-scan questions from its own vertex lists. It never starts
// or feeds the detection program; it only notes whether it is installed.
// Vertices are 1920 x 1080 picture points: top-left, top-right,
// bottom-right, bottom-left.
class IfVZudProcess : public QObject {
  Q_OBJECT
public:
  // Makes the executable's folder the process's current directory, so the
  // package and archiver paths resolve against it.
  IfVZudProcess();

  // The perspective correction of a frame in place; the keystone mode
  // installs it. Without one frames pass unchanged.
  using Corrector = std::function<uchar *(uchar *frame, int width, int height, const QList<QPoint> &vertices)>;
  static void setCorrector(Corrector corrector);

  // The answer to a detector start.
  int startDetector() { return 3072; }
  void stopDetector() {}
  // mode non-zero: automatic vertices, the whole frame for now and for both
  // scan stages.
  void setVertices(const QList<QPoint> &vertices, int mode);
  uchar *correctFrame(uchar *frame, int width, int height);
  // 1 when the stage's vertices ("Stage1", "Stage2") form a usable
  // quadrilateral, else 0.
  int checkAutoscanVertices(const QString &stage);

  QList<QPoint> vertices() const { return currentVertices; }
  QString detectorPath() const { return clientPath; }

private:
  QList<QPoint> currentVertices;
  QList<QPoint> stage1Vertices;
  QList<QPoint> stage2Vertices;
  QString clientPath;
};
