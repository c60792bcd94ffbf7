#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "OtaFirmwareEntry.h"

// Checks the maker's update lists and downloads what they offer, through
// the firmware downloader (https only, certificates checked, files kept in
// the user's data folder). Type 4 reads the application list
// "updateJV.cfg" and the camera firmware lists, type 3 the add-on list
// "UpdateAI.cfg", type 1 "update.cfg", any other n "updatev<n>.cfg".
class Updater : public QObject {
  Q_OBJECT
public:
  explicit Updater(int type);
  ~Updater() override;

  int type() const { return updateType; }
  QString listFileName() const { return listName; }

  // Settings of the download server: voda_app_info / CONFIG / updateBaseUrl
  // ("https://host[:port]/"), or VURI_UPDATE_BASE_URL. Without one nothing
  // is fetched and every check fails.
  static QUrl baseUrl();
  // Where lists and packages land.
  static QString updateFolder();

  // 0 lists read (into list), 2 the deciding list could not be fetched.
  int getOtaFirmwareList(QList<OtaFirmwareEntry> &list);
  // 0 a newer application is offered, 1 it is not newer or there is no
  // installation whose version can be read, 2 no list.
  int checkAppUpdate(QString &version, QString &packagePath);
  // 1 the list was read, 2 no list (version "GET_NEW_VERSION_FAIL").
  int checkZezPackageUpdate(QString &version, QString &packagePath, int &number);
  // The SHA-256 that the add-on list gave with the package of the last
  // check ("AIPackSHA256" after the block's entry count); empty when it gave
  // none, and then the package is never installed.
  QString addOnChecksum() const { return aiPackageSha256; }
  // The SHA-256 the application list gives for its package ("MacPkgSHA256"),
  // read by the last checkAppUpdate; empty when the list names none.
  QString appPackageChecksum() const { return appPackageSha256; }
  // Downloads the installer the application list names; its path in
  // archive. Only an https address on the list's own server is fetched.
  bool downloadInstaller(QString *archive);
  // Installs the archive when its SHA-256 equals the one the application
  // list gives ("MacInstallerSHA256") and there is an installation to
  // replace, then restarts the program.
  bool installAppPackage(const QString &archive);

  // Fetches url into the update folder; the stored file in savedPath.
  // Refused while another download of this updater runs.
  bool download(const QUrl &url, QString *savedPath = nullptr);
  // Whether the download server answers: its name resolves and its port
  // takes a connection, each within 2 s.
  bool hasNetwork();
  // The quoted value of the first line of a list file that starts with key.
  QString readListValue(const QString &fileName, const QString &key) const;
  QString readAiPackageBlock(const QString &fileName, const QString &appVersion, const QString &aiVersion,
                             QString *sha256 = nullptr) const;
  // "NULL" when the installed application's version cannot be read.
  QString installedAppVersion() const;
  static QString installedAiVersion();
  // Versions compared field by field as numbers: <0, 0, >0.
  static int compareVersions(const QString &a, const QString &b);
  // The installed application an update replaces: the installation folder
  // the settings name, or the bundle the program runs from; empty when there
  // is none, and then nothing is installed (appinstall::installRoot).
  QString installRoot() const;

  // The running program's folder, which tells whether it runs from a
  // bundle; tests name another.
  QString programFolder;
  // What restarts the program after an installation; tests replace it.
  std::function<void()> restart;

signals:
  void swUpdateProgress(int percent);

private:
  QUrl listUrl(const QString &releasePath, const QString &testPath, bool test) const;

  int updateType;
  QString listName;
  QString aiPackageSha256;
  QString appPackageSha256;
  bool downloading = false;
};
