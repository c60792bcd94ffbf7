#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class GoogleAnalytic;

// Usage analytics: turns the numbered usage commands of the other
// subsystems into page views and events for the analytics service, only
// while the user has agreed to share usage data.
//
// Its settings live in "bigdataApp.ini" in the program's data folder, group
// "Collect": "Enable" (the user's consent, 0 or 1), "ServerUrl" (where the
// data goes; no default, so nothing is sent until it is set), and
// "TrackingId", "MeasurementId", "ApiSecret" (the service's identifiers).
class BigData : public QObject {
  Q_OBJECT
public:
  enum PAGE {
    Program_start = 0x10000001,
    Page_PTZContrl = 0x10000002,
    Page_Setting = 0x10000003,
    Page_System = 0x10000004,
    Page_Audio = 0x10000005,
  };
  Q_ENUM(PAGE)
  enum EVENT { Program_exit = 0x11000001, Program_UserProcessEvent = 0x11000002 };
  Q_ENUM(EVENT)
  enum STARTMODE { DesktopOnly = 0x12000001, Desktop1Camera = 0x12000002, Desktop2Camera = 0x12000003, PIPMode = 0x12000004 };
  Q_ENUM(STARTMODE)
  enum MouseModeCaptureName { FullScreen = 0x13000001, WindowsScreen = 0x13000002, AreaScreen = 0x13000003 };
  Q_ENUM(MouseModeCaptureName)
  enum AnnotationObject {
    Select = 0x14000001,
    FreeHand = 0x14000002,
    Highlighter = 0x14000003,
    Line = 0x14000004,
    Shape = 0x14000005,
    Text = 0x14000006,
  };
  Q_ENUM(AnnotationObject)
  enum moveCamera { Zoom = 0x15000001, Pan_Tilt = 0x15000002 };
  Q_ENUM(moveCamera)
  enum moveCameraBehavior {
    In = 0x16000001,
    Out = 0x16000002,
    positiveX = 0x16000003,
    negativeX = 0x16000004,
    positiveY = 0x16000005,
    negativeY = 0x16000006,
  };
  Q_ENUM(moveCameraBehavior)

  // Created on the first call, which the program makes on the GUI thread.
  static BigData *getInstance();

  // Stores the user's consent (non-zero: send) in "bigdataApp.ini".
  void setCollectEnable(int enable);
  int collectEnable() const { return collect; }

  static QString getCountry();
  // The installation's user id, made and stored on first use.
  static QString getUserId();
  static QString settingsPath();

public slots:
  // For Program_UserProcessEvent the values are: category, action, device
  // type, device id, firmware, label (the seventh is unused).
  void receiveCommand(int command, QVariant data1 = QVariant(), QVariant data2 = QVariant(),
                      QVariant data3 = QVariant(), QVariant data4 = QVariant(), QVariant data5 = QVariant(),
                      QVariant data6 = QVariant(), QVariant data7 = QVariant());

private:
  BigData();
  void sendPage(int code, const QString &page, const QString &platform);
  void refreshEndpoint();

  GoogleAnalytic *analytic;
  int lastPage = 0;
  int collect = 0;
  QString softwareVersion = QStringLiteral("UnKnown");
};
