#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <quarlo/httprequesthandler.h>

// Handler of the "/misc" actions of the web API, built for one request: the
// calibration service's start and stop, the speakerphone auto-calibration,
// audit entries, the outside-system control setting, the screen-share
// client, the virtual device drivers and the audit viewer's start.
class MiscController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  MiscController() = default;
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  void serviceNotice(const QString &) override {}

  // The calibration service's program beside this program, empty when none.
  static QString findAcAppExecutable();
  // The audit viewer's program beside this program, empty when none.
  static QString findAuditViewerExecutable();
  // The HTTP port of the calibration service: 36690, or VURI_ACAPP_PORT.
  static quint16 acAppPort();
  // The arguments of the calibration service's start; false with a bad value.
  static bool acAppArguments(const QString &qrnum, const QStringList &serials, QStringList *arguments,
                             int *targetCount);
  // True once the started service reports itself ready for count targets.
  static bool waitAcAppReady(int count, int timeoutMs = 90000);
  // One GET with a time-out of 800 ms; true on a 2xx answer. networkError
  // (when given) receives whether the service could not be reached at all.
  static bool waitReply(const QString &url, QByteArray *body = nullptr, bool *unreachable = nullptr);

private:
  void serveAcApp(bool start, quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  void serveZivuQuery(const QByteArray &action, quarlo::HttpResponse &response);
  void serveShare(const QByteArray &action, quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  void serveDriver(const QByteArray &action, quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  void startAuditViewer(quarlo::HttpResponse &response);
};
