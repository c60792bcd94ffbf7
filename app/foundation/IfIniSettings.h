#pragma once

#include <QString>
#include <QVariant>

// The per-user INI settings store: one ".ini" file per topic in the
// program's data folder ("Vuri/Vuri_Voda/" in the user's documents), keys
// addressed as group and key. Every call opens the file, does one read or
// write and closes it again: no cached state, no change notification.
//
// The files, groups and keys the program keeps here:
//   voda_halm_info    SERVER       ipaddress, port
//   voda_halm_info    PAIRING      accessCode (the pairing code invitations carry)
//   voda_app_info     CONFIG       allowHM, AllowControl3rdPartySystem,
//                                  ThirdPartySystemURL, latestKnown,
//                                  latestKnownExp, remind, initialActivation,
//                                  updateListUrl (no default: nothing is fetched)
//   voda_app_info     DEVICE_INFO  DevNum, DEV<n>
//   voda_app_info     VSParam / SGParam / SDParam   Params (passwords sealed
//                                  with the settings cipher)
//   voda_ptz_info     CONFIG       remoteRemind
//   voda_setting_info SETTING      enableSpeakerSource, speakerSource,
//                                  numericKeyControl, openGL, vStream, vStreamPath
//   voda_usb_mode     CONFIG       remind
class IfIniSettings {
public:
  IfIniSettings() = default;

  // Callers pass "Vuri_Voda"; the file location does not depend on it.
  void setOrganization(const QString &name) { organization = name; }

  void setValue(const QString &fileName, const QString &group, const QString &key,
                const QVariant &value);
  // The stored value, or defaultValue when the file or the key is missing.
  QVariant value(const QString &fileName, const QString &group, const QString &key,
                 const QVariant &defaultValue = QVariant()) const;
  bool exists(const QString &fileName) const;

  // The full path of a settings file.
  static QString filePath(const QString &fileName);

private:
  QString organization;
};
