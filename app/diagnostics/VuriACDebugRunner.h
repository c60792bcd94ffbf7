#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// Drives the calibration service from the developer window: asks the
// program's own web server to start it, calls the service's actions on
// loopback, and checks that its MJPEG streams deliver JPEG frames. Every
// request and outcome goes to the log handler as a line; every operation
// ends with one completion (ok, one-line summary) on the GUI thread.
class VuriACDebugRunner : public QObject {
  Q_OBJECT
public:
  using Completion = std::function<void(bool ok, const QString &summary)>;
  using CountCompletion = std::function<void(bool ok, int cameraCount, const QString &summary)>;

  // The program's web server port and the service's API port; camera n
  // streams on servicePort + n.
  explicit VuriACDebugRunner(quint16 appPort = 36680, quint16 servicePort = 36690, QObject *parent = nullptr);

  std::function<void(const QString &line)> logHandler;

  void startAppWithQrCount(int qrCount, const Completion &completion);
  void getCameraListDetails(const CountCompletion &completion);
  void getAppStatus(const Completion &completion);
  // A target is a 1-based camera number or "all".
  void startACWithCameraTarget(const QString &target, const Completion &completion);
  void getACStatusWithCameraTarget(const QString &target, const Completion &completion);
  void getACResultWithCameraTarget(const QString &target, const Completion &completion);
  void setPTZRatio(int cameraIndex, int pan, int tilt, int zoom, const Completion &completion);
  void getPTZ(int cameraIndex, const Completion &completion);
  void closeApp(const Completion &completion);

  // Passes when more than 1 MiB arrived in the duration and holds a JPEG
  // start marker. A newer test drops an older one without its completion.
  void runStreamSmokeWithPort(quint16 port, int durationSeconds, const Completion &completion);
  // One after another; the first failure ends the run.
  void runStreamSmokeWithPorts(const QList<quint16> &ports, int durationSeconds, const Completion &completion);
  QList<quint16> streamPortsForCameraTarget(const QString &target, int cameraCount) const;

  // The service's log lines of the last minutes (at least 1) that name one
  // of its working parts or an error, from the service's own log file, or
  // from the system journal when there is no such file.
  void collectRecentLogsWithMinutes(int minutes, const Completion &completion);
  // The non-empty lines holding a keyword (any case); the last 200.
  static QStringList filteredLogLinesFromText(const QString &text);
  // The lines of a log file stamped within the minutes before now.
  static QString recentLogText(const QString &text, int minutes, const QDateTime &now);
  static QString defaultServiceLogPath();
  // Where the service writes its log (in the user's documents).
  QString serviceLogPath = defaultServiceLogPath();

  // Starts the service and checks its camera list, streams, a calibration
  // start and status, and its log. The service is left running.
  void runFullCheck(int qrCount, const QString &cameraTarget, const Completion &completion);
  bool isRunning() const { return running; }
  // Ends the active request and any smoke test; a full check stops.
  void cancel();

  // Line ends and runs of blanks become one blank; longer texts are cut
  // to maxLength followed by "...".
  static QString compactString(const QString &text, int maxLength);
  // ok is the reply's "Result", unless the reply reports a failure all the
  // same (a "Reason" of ERROR_..., a status word ERROR); the reason lists
  // the known keys present.
  static bool jsonResultIsTrue(const QByteArray &data, QString *reason);

private:
  using HttpCompletion = std::function<void(bool ok, const QByteArray &body, const QString &summary)>;
  void get(const QString &url, int timeoutMs, const HttpCompletion &completion);
  void runJSONResultGET(const QString &url, int timeoutMs, const Completion &completion);
  QString serviceUrl(const QString &query) const;
  static QString cameraArgument(const QString &target);
  struct SmokeRun {
    QList<quint16> ports;
    int durationSeconds;
    Completion completion;
    QStringList summaries;
  };
  void smokeNextPort(const std::shared_ptr<SmokeRun> &run, int index);
  void finishStreamSmoke(const QString &note);
  void cancelStreamSmoke();
  void logLine(const QString &line);
  void finishFullCheck(const Completion &completion, bool ok, const QString &summary);
  static void runAfterDelay(int ms, const std::function<void()> &work);

  QNetworkAccessManager *network;
  quint16 appPort;
  quint16 servicePort;
  QPointer<QNetworkReply> activeReply;
  QPointer<QNetworkReply> streamReply;
  bool running = false;
  QByteArray streamData;
  QTimer streamTimer;
  Completion streamCompletion;
};
