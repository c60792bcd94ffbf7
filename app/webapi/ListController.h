#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <quarlo/httprequesthandler.h>

class BigData;
class DBTool;

// Handler of the "/list" actions of the web API, built for one request: the
// door of the web UI and of remote clients (login with the installation key,
// the page session, the central-management account), the device lists and
// their change polling, the current camera, the application state, the
// camera mode, the network addresses, the network device scan and the
// virtual stream.
class ListController : public quarlo::HttpRequestHandler {
  Q_OBJECT
public:
  ListController();
  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override;
  void serviceNotice(const QString &) override {}

  // The actions answered without the access check: the logins, the page
  // session, the central-management account and the application state.
  // Failed logins are paced by LoginPacer; their answers are held by the
  // server (HttpResponse::sendAfter), not by a handler thread.
  static bool isOpenAction(const QByteArray &action);

signals:
  // Usage analytics: an event code and seven values (-1 where unused).
  void sendCommand(int code, QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5,
                   QVariant v6, QVariant v7);

private:
  // The nine account and session actions; false when the action is none of them.
  bool serveAccount(const QByteArray &action, quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  // The actions behind the access check; false when the action is none of them.
  bool serveDevices(const QByteArray &action, quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  bool serveApplication(const QByteArray &action, quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  void answer(quarlo::HttpResponse &response, const QString &json, bool log = true);
  void getList(quarlo::HttpResponse &response);
  void hmGetList(quarlo::HttpResponse &response);
  void listChanged(quarlo::HttpResponse &response);
  void getMode(quarlo::HttpResponse &response);
  void startVc(quarlo::HttpRequest &request, quarlo::HttpResponse &response);
  void report(QVariant v1, QVariant v2, QVariant v3, QVariant v4, QVariant v5, QVariant v6);
  void reportDeviceModels();

  BigData *analytics;
  DBTool *linkDatabase;
};
