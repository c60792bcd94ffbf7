#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <quarlo/httprequesthandler.h>

class BigData;

// Handler of the "/setting" actions of the web API, built for one request:
// the settings page as HTML, one setting, factory default, device options
// and CGI requests, network settings, hot keys, usage consent, links,
// microphones and tracking, keystone and gallery, central management,
// analytics, browser, language, audio and device modes. Each action turns
// its parameters into one numbered command for the application core and the
// core's answer into JSON.
class SettingController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  SettingController();
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  void serviceNotice(const QString &) override {}

  // The program that shows a web page in the system browser.
  static QString urlOpener();

signals:
  // Usage analytics: an event code and up to seven values.
  void sendCommand(int code, QVariant v1 = QVariant(), QVariant v2 = QVariant(), QVariant v3 = QVariant(),
                   QVariant v4 = QVariant(), QVariant v5 = QVariant(), QVariant v6 = QVariant(),
                   QVariant v7 = QVariant());

private:
  bool serveSettingsPage(const QByteArray &action);
  bool serveOptions(const QByteArray &action);
  bool serveNetwork(const QByteArray &action);
  bool servePassThrough(const QByteArray &action);
  bool serveCalibrationPicture(const QByteArray &action);
  bool serveKeystone(const QByteArray &action);
  bool serveManagement(const QByteArray &action);
  bool serveSpeakerSources(const QByteArray &action);

  QString param(const char *name) const;
  // The "UVCID" parameter, or the current camera when it is empty.
  QString cameraParam() const;
  // Writes the busy answer when the application is busy.
  bool answeredBusy();
  void answer(const QString &json, bool log = true);
  void refuseParameter();
  void emitEvent(QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5, QVariant v6, QVariant v7);

  BigData *bigData;
  quarlo::HttpRequest *request = nullptr;
  quarlo::HttpResponse *response = nullptr;
};
