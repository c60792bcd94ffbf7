#pragma once

#include <QDialog>
#include <QString>

// The firmware update dialog. This build reads the update lists and names
// a device's firmware code; the update itself (package check, upload,
// restart) is not built, so a silent update ends as failed.
class UiFirmwareUpdateDialog : public QDialog {
  Q_OBJECT
public:
  explicit UiFirmwareUpdateDialog(QWidget *parent = nullptr);

  // The device the dialog speaks of; the camera window sets it before it
  // asks for a firmware code or a list value.
  struct Device {
    int productId = -1;
    QString firmwareVersion;
    QString deviceName;
  };
  Device currentDevice;

  // The list files in the data folder.
  static constexpr const char *kLibraryListFile = "ZudUpdate.cfg";
  static constexpr const char *kUsbListFile = "VodaUpdate.cfg";
  static constexpr const char *kExpansionCode = "KN581";

  // The value of key in the current device's section of its update list;
  // empty when the list, the section or the key is missing.
  QString readConfig(const QString &key) const;
  // The same in the expansion speakerphone's section.
  static QString readExpansionConfig(const QString &key);
  // The firmware code of the current device's name; deviceType decides
  // for a name the code table does not know.
  QString getFirmwareKeyByName(int deviceType) const;

  // Firmware code of a device name outside the updater library's family.
  static QString firmwareKeyForName(const QString &name, int deviceType);
  // The device type of a firmware version text: the first two characters of
  // its third dot-separated field as a number, 0 when there is none.
  static int deviceTypeOfVersion(const QString &version);
  // The value of key in the section code of a list file.
  static QString readListValue(const QString &filePath, const QString &code, const QString &key);

  bool compactLayout() const { return compact; }

signals:
  void ispReboot(bool rebooting);
  void updateMsg(QString text);
  void updateFWing(bool updating);
  void NotifyVideoChangeEvent();

public slots:
  void onSilentUpdate(QString zudName, QString Url, int ZudId);
  void onResetStyleSheet();

private:
  bool compact = false;
};
