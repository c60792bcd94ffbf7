// VuriACApp: the calibration service the main program starts, polls and
// stops over its local HTTP interface.

#include "ACHttpServer.h"
#include "ChildProcess.h"
#include "IfZivuAutoCalibration.h"
#include "ServiceLog.h"
#include "ServiceOptions.h"
#include "UiZivuACAutoManager.h"

#include <QDebug>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

constexpr int kBrowserDelayMs = 500;

void printTo(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("VuriACApp"));
    qInstallMessageHandler(ServiceLog::messageHandler);

    ServiceOptions options;
    const ServiceOptions::Parsed parsed = ServiceOptions::parse(QCoreApplication::arguments(), &options);
    if (parsed.outcome == ServiceOptions::Outcome::Help) {
        printTo(stdout, parsed.text);
        return 0;
    }
    if (parsed.outcome == ServiceOptions::Outcome::Error) {
        printTo(stderr, parsed.text + QLatin1Char('\n'));
        return 1;
    }

    auto manager = std::make_unique<UiZivuACAutoManager>(options.qrTargetCount, options.cameraSNs, options.debug,
                                                         options.language);
    auto server = std::make_unique<ACHttpServer>(manager.get());
    // The port decides which instance is the service; only that one empties
    // the log file, so a second start leaves the running one's log alone.
    if (!server->start(options.httpPort))
        return 1;
    manager->setPorts(server->port(), options.mjpegBasePort);
    ServiceLog::startFile();
    qInfo() << "[VuriACApp] macOS log file:" << ServiceLog::logFilePath();
    cleanupZivuACDebugOutputImages();
    qInfo() << "[VuriACApp] target QR Code count:" << options.qrTargetCount;
    qInfo() << "[VuriACApp] debug mode:" << (options.debug ? "true" : "false");
    qInfo() << "[VuriACApp] UI language:" << options.language;
    if (!options.cameraSNs.isEmpty())
        qInfo() << "[VuriACApp] camera SN filter:" << options.cameraSNs;

    if (options.noBrowser) {
        qInfo() << "[VuriACApp] --no-browser set; waiting for web UI request";
    } else {
        const QString url = VuriACConfig::vuriAcUrl().arg(server->port()).arg(VuriACConfig::vuriAcPath());
        QTimer::singleShot(kBrowserDelayMs, &app, [url] {
            // Started with nothing of this service beyond its standard
            // channels, so a browser left open holds none of its sockets.
            if (!vuri::sys::startDetached(vuri::sys::desktopOpener(), {url}))
                qWarning() << "[VuriACApp] failed to open browser:" << url;
        });
    }

    const int code = app.exec();
    qInfo() << "[VuriACApp] event loop exited:" << code;
    server.reset();
    manager.reset();
    return code;
}
