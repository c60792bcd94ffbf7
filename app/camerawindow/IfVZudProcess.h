#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

// The preview widget's keystone helper: keeps the quadrilateral the keystone
// frames are corrected with and answers the auto-scan questions from its
// own vertex lists. It never starts the whiteboard-detection program of the
// AI add-on package; it only reports whether that program is installed.
class IfVZudProcess : public QObject {
  Q_OBJECT
public:
  IfVZudProcess();

  // The answer the executor gives to an auto-scan start.
  static constexpr int DetectorStarted = 3072;
  int startDetector() { return DetectorStarted; }
  void stopDetector() {}
  // mode 0: correct with these vertices; any other mode (automatic): the
  // full frame, which also becomes both auto-scan stages.
  void setVertices(const QList<QPoint> &vertices, int mode);
  // Corrects the frame in place with the current quadrilateral.
  uchar *correctFrame(uchar *frame, int width, int height);
  // 1 when the vertices of "Stage1" or "Stage2" form a usable quadrilateral
  // (they become the current ones), else 0.
  int checkAutoscanVertices(const QString &stage);
  QList<QPoint> vertices() const { return currentVertices; }
  QString detectorPath() const { return clientPath; }

private:
  QList<QPoint> currentVertices;
  QList<QPoint> stage1Vertices;
  QList<QPoint> stage2Vertices;
  QString clientPath;
};
