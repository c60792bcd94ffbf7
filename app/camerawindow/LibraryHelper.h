#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

// Unpacks the AI add-on archive with a 7-Zip archiver on its own thread.
// The archive is installed only when its SHA-256 is the one the update list
// gave; its entries are listed first and an absolute or ".." path refuses
// the whole archive; it is unpacked into a private staging folder that then
// replaces the package folder, so a failed install leaves the old one.
class RunInstall : public QThread {
  Q_OBJECT
public:
  enum Result { Installed = 0, NotRun = 1, NoArchiver = -1, ArchiverFailed = -2, ChecksumMismatch = -3, UnsafeEntry = -4, NotReplaced = -5 };

  void setParms(const QString &path, const QString &dstPath);
  // Lower-case or upper-case hex of the archive's SHA-256.
  void setChecksum(const QString &sha256) { expectedSha256 = sha256.trimmed().toLower(); }
  int result() const { return outcome; }
  // The folder the archive is unpacked into before it becomes the package.
  static QString stagingPath(const QString &dstPath);
  // The archiver: "7z/7za" of the program folder when present, else 7za or
  // 7z on the search path; empty when there is none.
  static QString archiver();
  // The entry paths of the archive; false when it cannot be listed.
  static bool listEntries(const QString &program, const QString &archive, QStringList *entries);
  static bool isSafeEntry(const QString &entry);

signals:
  void stopGetStatus();

protected:
  void run() override;

private:
  int install();
  QString pathInstall;
  QString dstPathInstall;
  QString expectedSha256;
  std::atomic<int> outcome{NotRun};
};

// Follows the install by the entries that have appeared in the package (or
// staging) folder, as a share of the expected count.
class RunStatus : public QThread {
  Q_OBJECT
public:
  void setParms(const QString &path, const QString &dstPath, int total);
  int progress() const { return current; }
  void resetProgress() { current = 0; }
  // Entries (files and folders, no links) of a folder; 0 when it is missing.
  static int countEntries(const QString &folder);

public slots:
  void onStopGetStatus() { stopRequested = true; }

protected:
  void run() override;

private:
  void updateProgress();
  QString pathStatus;
  QString dstPathStatus;
  int total = 0;
  std::atomic<int> current{0};
  static std::atomic<bool> stopRequested;
};

// One install of the AI add-on package: delete the old package folder, set
// the archive and folder, start the progress and the archiver, poll the
// progress, wait for the end.
class LibraryHelper : public QObject {
  Q_OBJECT
public:
  explicit LibraryHelper(QObject *parent = nullptr);
  ~LibraryHelper() override;

  // Removes the package folder; refused (false) unless its path holds
  // "RazozaAIPackage/".
  bool deleteLibraryFiles();
  void setParms(const QString &path, const QString &dstPath, int total);
  void setChecksum(const QString &sha256) { install->setChecksum(sha256); }
  void runStatus();
  void startInstall();
  int getProgress() const { return status->progress(); }
  bool isInstalling() const { return install->isRunning(); }
  void waitInstall();
  // RunInstall::Result of the last install.
  int installResult() const { return install->result(); }

private:
  RunInstall *install;
  RunStatus *status;
  QString path;
  QString dstPath;
};

// The graphics checks of the keystone auto-scan: an NVIDIA adapter with a
// driver of 452.39 or later, and a CUDA device of capability 6.1 or more with
// at least 2000 MB. Without the probe programs both are false.
bool checkGpuDriver();
bool checkCudaSupport();
// The same checks on the probes' outputs.
bool gpuDriverFromOutputs(const QString &adapters, const QString &driverVersions);
bool cudaSupportFromOutput(const QString &deviceQuery);
