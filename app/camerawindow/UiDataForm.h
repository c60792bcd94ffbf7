#pragma once

#include <QWidget>

// The debug data overlay (people count, positions, PTZ ratios); hidden until
// shown with Ctrl+F1.
class UiDataForm : public QWidget {
  Q_OBJECT
public:
  explicit UiDataForm(QWidget *parent);

signals:
  void keyPressed(int key, bool pressed);

public slots:
  void onChangePosition(int x, int y);
  void onSetCoordinate(int, int, int, int);
  void onSetPTZ(float pan, float tilt, float zoom);
  void onSetMicPos(int, int, int, int);
};
