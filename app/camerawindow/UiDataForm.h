#pragma once

#include <QPoint>
#include <QTimer>
#include <QWidget>

class IfCamera;
class QLabel;

// The debug data overlay: a translucent tool window with the last audio
// position of the talker tracking, the last PTZ target or tracking notice
// and the last microphone position. It also relays the device's hot keys to
// the main window, which shows and hides it with Ctrl+F1. It can be dragged.
class UiDataForm : public QWidget {
  Q_OBJECT
public:
  explicit UiDataForm(QWidget *parent);

  QString coordinate() const { return coordinateText; }
  QString ptz() const { return ptzText; }
  QString mic() const { return micText; }

signals:
  void keyPressed(int key, bool pressed);

public slots:
  void onChangePosition(int x, int y);
  void onSetCoordinate(int id, int x, int y, int z);
  void onSetPTZ(float pan, float tilt, float zoomRatio);
  void onSetMicPos(int m, int x, int y, int z);
  void onRefreshTimerTick();
  // The texts of a talker that has been quiet for a while are cleared.
  void onClearTimerTick();

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;

private:
  void scaleToScreen();
  QLabel *labelCount;
  QLabel *labelInterval;
  QLabel *labelMic;
  QTimer clearTimer;
  QTimer refreshTimer;
  IfCamera *keySource = nullptr; // kept for the life of the process
  QString coordinateText;
  QString ptzText;
  QString micText;
  QPoint dragOffset;
};
