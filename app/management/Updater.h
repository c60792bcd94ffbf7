#pragma once

#include <QList>
#include <QString>

#include "OtaFirmwareEntry.h"

// Checks the maker's update lists. Type 4 reads the application and camera
// firmware lists, type 3 the add-on package list. Each check returns false
// and leaves its outputs untouched when no list could be fetched.
class Updater {
public:
  explicit Updater(int type);

  int type() const { return updateType; }

  bool checkAppUpdate(QString *version, QString *packagePath);
  bool getOtaFirmwareList(QList<OtaFirmwareEntry> *list);
  bool checkZezPackageUpdate(QString *version, QString *path, int *state);

private:
  bool listUnavailable(const char *list) const;

  int updateType;
};
