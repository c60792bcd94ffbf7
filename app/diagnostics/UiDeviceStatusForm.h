#pragma once

#include <QStringList>
#include <QWidget>

#include "UiDiagnosticForm.h"

class QFrame;
class QLabel;
class QVBoxLayout;

// The record the status strip draws: the listed device name and the
// speakerphone and microphone positions with how many are connected.
using DeviceStatusInfo = DeviceStatusCounts;

// The picture of the current device with its speakerphones and microphones:
// a product icon, a row of speakerphone icons, a row of microphone icons and
// the lines between them, each "connected" or not. Used off screen: the
// diagnostic page renders it into an SVG file for the central manager.
class UiDeviceStatusForm : public QWidget {
  Q_OBJECT
public:
  explicit UiDeviceStatusForm(QWidget *parent = nullptr);

  // Builds the icons and writes the SVG; returns its path ("device.svg" in a
  // folder only this user can write), or an empty text when it cannot be
  // written.
  QString getDeviceStatusSvg(const DeviceStatusInfo &info);
  // The image names of the icons placed by the last call, in drawing order.
  QStringList iconNames() const { return icons; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QLabel *addIcon(int x, int y, const QString &style, const QString &image);
  void paintLines();
  QVBoxLayout *verticalLayout;
  QFrame *devFrame;
  QLabel *productLabel = nullptr;
  DeviceStatusInfo statusInfo;
  QStringList icons;
};
