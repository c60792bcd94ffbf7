#pragma once

#include <QVariant>
#include <quarlo/httprequesthandler.h>

class BigData;

// Handler of the "/update" actions of the web API, built for one request:
// camera firmware updates from the update server or an uploaded file (also
// for central management), the update of the program and its add-on, their
// status, a device reboot, and three test actions of the serial-port
// updater library.
class UpdateController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  UpdateController();
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  // "FW Update Start" (a firmware upload has arrived) keeps the program
  // from quitting while the update runs; other notices are ignored.
  void serviceNotice(const QString &notice) override;

  // The firmware image of the "fwupdatetest" action.
  static QString testImagePath();

signals:
  void sendCommand(int code, QVariant v1 = QVariant(), QVariant v2 = QVariant(), QVariant v3 = QVariant(),
                   QVariant v4 = QVariant(), QVariant v5 = QVariant(), QVariant v6 = QVariant(),
                   QVariant v7 = QVariant());

private:
  void reportUpdate(const QString &label);
  // Stores the upload of part under the name of "filename"; the source text
  // ("FILE:" + path) or an empty text when it could not be stored.
  QString storeUpload(quarlo::HttpRequest &request, const char *part);
  void serialTestAction(const QByteArray &action, quarlo::HttpResponse &response);

  BigData *bigData;
};
