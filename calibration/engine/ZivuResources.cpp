#include "ZivuResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace zivu {

std::string resourcesDir()
{
    const QByteArray overridden = qgetenv("VURI_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(overridden)).toStdString();
    if (!QCoreApplication::instance()) {
        std::fputs("Failed to get main bundle!\n", stderr);
        return {};
    }
    const QFileInfo dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
    if (!dir.isDir()) {
        std::fputs("Failed to get resource directory!\n", stderr);
        return {};
    }
    return dir.canonicalFilePath().toStdString();
}

}  // namespace zivu
