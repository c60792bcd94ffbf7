#pragma once

#include <QWidget>

// The live preview of the camera window. Frame display and the virtual-camera
// output it feeds are not built yet: it is the black area that holds the
// preview labels and buttons.
class GLWidget : public QWidget {
  Q_OBJECT
public:
  explicit GLWidget(QWidget *parent = nullptr);
};
