#include "ViewerStartup.h"
#include "Widget.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>

using namespace ViewerStartup;

int main(int argc, char *argv[])
{
    if (argc > 0) {
        const QString plugins = pluginFolder(QString::fromLocal8Bit(argv[0]));
        if (!plugins.isEmpty()) {
            QByteArray value = plugins.toLocal8Bit();
            const QByteArray previous = qgetenv("QT_PLUGIN_PATH");
            if (!previous.isEmpty())
                value += ':' + previous;
            qputenv("QT_PLUGIN_PATH", value);
        }
    }
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);

    const ConfigPaths config = resolveConfig(app.arguments(), QApplication::applicationDirPath(),
                                             QString::fromLocal8Bit(qgetenv("VURI_AUDIT_CONFIG_PATH")));
    const QString product = productName(config);

    QString executable = QFileInfo(QApplication::applicationFilePath()).canonicalFilePath();
    if (executable.isEmpty())
        executable = QApplication::applicationFilePath();
    SingleInstanceLock lock(instanceKey(product, executable));
    if (!lock.acquire()) {
        qDebug().noquote() << "Scrivel shared memory lock failed:" << lock.failure();
        qDebug() << "Scrivel is already running.";
        return 0;
    }
    if (lock.recoveredStale())
        qDebug() << "Scrivel recovered stale shared memory lock.";

    qDebug() << "Application started successfully.";
    auto *window = new Widget(product, config.auditConfig);
    window->setWindowTitle(QStringLiteral("Audit Log Viewer"));
    window->show();
    QTimer::singleShot(0, window, [window] {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    });
    const int code = app.exec();
    delete window;
    return code;
}
