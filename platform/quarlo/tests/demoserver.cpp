// A small server on the kit: a JSON handler at "/api" and the document root
// for everything else, configured from an "httpSettings.ini".
//   quarlo_demo_server [--file-room N] <httpSettings.ini>
// Prints "ports <plain> <second>" once both listeners are up. With
// --file-room, its open-file limit is then set to what it has open plus N.
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <cstdio>
#include <sys/resource.h>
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

bool limitOpenFiles(int room) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return false;
  const int open = QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
  limit.rlim_cur = rlim_t(open + room);
  return open > 0 && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int fileRoom = 0;
  if (args.size() == 3 && args.at(0) == "--file-room") {
    fileRoom = args.at(1).toInt();
    args = args.mid(2);
  }
  if (args.size() != 1) {
    fprintf(stderr, "usage: %s [--file-room N] <httpSettings.ini>\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QUARLO_DEMO_VERBOSE"))
    qInstallMessageHandler(quietDebug);
  const QString ini = args.at(0);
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
  if (fileRoom > 0 && !limitOpenFiles(fileRoom)) {
    fprintf(stderr, "cannot limit the open files\n");
    return 1;
  }
  printf("ports %d %d\n", plain.serverPort(), second.serverPort());
  fflush(stdout);
  return app.exec();
}
