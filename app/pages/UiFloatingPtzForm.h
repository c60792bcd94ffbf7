#pragma once

#include <QWidget>
#include <memory>

#include "PtzPad.h"

class IfCamera;
class QLabel;
class QPushButton;

// The floating pan/tilt/zoom pad the camera window lays over its live video:
// a frameless, translucent tool window whose buttons move the current camera
// while held, each move on the camera's own worker. The camera window
// places, shows and hides it; the pad only reports whether the pointer is
// over it.
class UiFloatingPtzForm : public QWidget {
  Q_OBJECT
public:
  explicit UiFloatingPtzForm(QWidget *parent = nullptr);
  ~UiFloatingPtzForm() override;

signals:
  // Whether the pointer is over the pad.
  void setFloatingPtzFormShow(bool mouseHover);

public slots:
  void on_controlUpButton_pressed();
  void on_controlRightButton_pressed();
  void on_controlDownButton_pressed();
  void on_controlLeftButton_pressed();
  void on_controlUpButton_released();
  void on_controlRightButton_released();
  void on_controlDownButton_released();
  void on_controlLeftButton_released();
  void on_zoomInButton_pressed();
  void on_zoomOutButton_pressed();
  void on_zoomInButton_released();
  void on_zoomOutButton_released();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  // The pad cannot be dragged: the mouse handlers do nothing.
  void mousePressEvent(QMouseEvent *) override {}
  void mouseReleaseEvent(QMouseEvent *) override {}
  void mouseMoveEvent(QMouseEvent *) override {}
  void enterEvent(QEvent *event) override;
  void leaveEvent(QEvent *event) override;
  // Nothing of its own: with the translucent background only the pictures show.
  void paintEvent(QPaintEvent *) override {}

private:
  std::shared_ptr<IfCamera> camera;
  std::unique_ptr<ptzpad::Pad> pad;
};
