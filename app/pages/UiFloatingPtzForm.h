#pragma once

#include <QWidget>

// The floating pan/tilt/zoom pad over the live view. Its buttons are not
// built yet.
class UiFloatingPtzForm : public QWidget {
  Q_OBJECT
public:
  explicit UiFloatingPtzForm(QWidget *parent = nullptr) : QWidget(parent) {}

signals:
  // Whether the pointer is over the pad.
  void setFloatingPtzFormShow(bool mouseHover);
};
