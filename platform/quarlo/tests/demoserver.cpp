// A small server on the kit: a JSON handler at "/api" and the document root
// for everything else, configured from an "httpSettings.ini".
//   quarlo_demo_server <httpSettings.ini>
// Prints "ports <plain> <second>" once both listeners are up.
#include <QCoreApplication>
#include <QSettings>
#include <cstdio>
#include <quarlo/httplistener.h>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>
#include <quarlo/staticfilecontroller.h>

namespace {

class DemoHandler : public quarlo::HttpRequestHandler {
public:
  explicit DemoHandler(quarlo::StaticFileController *files) : files(files) {}

  void service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) override {
    if (!request.getPath().startsWith("/api")) {
      files->service(request, response);
      return;
    }
    response.setHeader("Content-Type", "application/json");
    response.write("{\n    \"Key\": \"" + request.getParameter("action") +
                       "\",\n    \"Reason\": \"OK\",\n    \"Result\": true,\n    \"Value\": \"\"\n}\n",
                   true);
  }

private:
  quarlo::StaticFileController *files;
};

void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type != QtDebugMsg && type != QtInfoMsg)
    fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s <httpSettings.ini>\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QUARLO_DEMO_VERBOSE"))
    qInstallMessageHandler(quietDebug);
  const QString ini = QString::fromLocal8Bit(argv[1]);
  QSettings docroot(ini, QSettings::IniFormat);
  docroot.beginGroup("docroot");
  quarlo::StaticFileController files(&docroot);
  DemoHandler handler(&files);
  QSettings listenerSettings(ini, QSettings::IniFormat);
  listenerSettings.beginGroup("listener");
  quarlo::HttpListener plain(&listenerSettings, &handler, nullptr, 0);
  quarlo::HttpListener second(&listenerSettings, &handler, nullptr, 1);
  if (!plain.isListening())
    return 1;
  printf("ports %d %d\n", plain.serverPort(), second.serverPort());
  fflush(stdout);
  return app.exec();
}
