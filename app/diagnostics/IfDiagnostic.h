#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The collectors of the troubleshooting bundle and the device queries of
// the diagnostic page. Counter and battery records come from the master
// device (index 255). 0 means success and -1 failure unless said otherwise.
class IfDiagnostic : public QObject {
  Q_OBJECT
public:
  explicit IfDiagnostic(QObject *parent = nullptr) : QObject(parent) {}

  // One entry per device of the master's list: its label, numbered from the
  // second device of the same label on, and its unique id in parentheses.
  QStringList getVideoDeviceList();
  // Names of the audio devices of a mode (0 input, 1 output).
  QStringList getAudioDeviceList(int mode);
  // The names of the running processes, one a line; empty when unreadable.
  QString getProcessList();
  // Copies the program's log files that exist into targetDir.
  void collectLogFiles(const QString &targetDir);

  int getFocusCount(int *count);
  int getOperationDuration(int *seconds);
  // sevenPoint takes 14 bytes; a null pointer skips its field.
  int getLensInfo(int *fvalue, int *backlash, unsigned char *sevenPoint, int *piZoom, int *piFocus,
                  int *barcodePiZoom, int *barcodePiFocus);
  int getDeviceSN(QString *serial);
  int getChargingStatus(int *status);
  int getBatteryLevel(int *level);
  bool isDisplayLinkInstalled();
  // Writes the device's own log as dir/fwLog.tar.gz for the models that keep
  // one; a log cut short by a device error keeps what was received.
  int getTroubleShootLog(const QString &dir, int deviceIndex);
  bool isQN7Device(int deviceIndex);

  // The entries of getVideoDeviceList for names and unique ids, in order.
  static QStringList videoDeviceEntries(const QList<QPair<QString, QString>> &nameAndUniqueId);
  static QString logFolder();

private:
  // The 38-byte counter record (selector 22 of extension 2).
  int readCounterRecord(QByteArray *record);
  int readBatteryRecord(QByteArray *record);
};
