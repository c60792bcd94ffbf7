#include "ViewerStartup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "RegularFile.h"
#include "SharedMemorySegment.h"

namespace ViewerStartup {

QString pluginFolder(const QString &firstArgument)
{
    const QString folder = QDir::cleanPath(QFileInfo(firstArgument).path()
                                           + QStringLiteral("/../../../../../PlugIns"));
    return QDir(folder).exists() ? folder : QString();
}

ConfigPaths resolveConfig(const QStringList &arguments, const QString &applicationDir,
                          const QString &environmentValue)
{
    ConfigPaths paths{applicationDir + QStringLiteral("/auditconfig.ini"), QString()};
    QString candidate;
    const int option = arguments.indexOf(QStringLiteral("--audit-config"));
    if (option >= 0 && option + 1 < arguments.size())
        candidate = arguments.at(option + 1);
    if (candidate.isEmpty())
        candidate = environmentValue;
    if (candidate.isEmpty())
        return paths;
    const QSettings ini(vuri::sys::regularFileOrNowhere(candidate), QSettings::IniFormat);
    if (QFileInfo::exists(candidate)
        && (ini.contains(QStringLiteral("Product/Session")) || ini.contains(QStringLiteral("Paths/AuditDir"))))
        paths.auditConfig = candidate;
    else
        paths.productConfig = candidate;
    return paths;
}

QString productName(const ConfigPaths &paths)
{
    QString name = QSettings(vuri::sys::regularFileOrNowhere(paths.productConfig), QSettings::IniFormat)
                       .value(QStringLiteral("Product/ProductName"))
                       .toString();
    if (name.isEmpty() && !paths.auditConfig.isEmpty())
        name = QSettings(vuri::sys::regularFileOrNowhere(paths.auditConfig), QSettings::IniFormat)
                   .value(QStringLiteral("Product/ProductName"), QStringLiteral("Vuri Jorvane"))
                   .toString();
    return name;
}

QString instanceKey(const QString &product, const QString &executablePath)
{
    const QByteArray digest =
        QCryptographicHash::hash(executablePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return product + QStringLiteral("_audit_") + QString::fromLatin1(digest.left(12));
}

SingleInstanceLock::SingleInstanceLock(const QString &key)
    : segment(key)
{
}

bool SingleInstanceLock::acquire()
{
    if (segment.create(512))
        return true;
    const QString first = segment.errorString();
    // Attaching and detaching frees a segment whose owner died; a live
    // owner keeps it and the second creation fails.
    if (vuri::sys::recreateSegmentOverLeftovers(segment, 512)) {
        recovered = true;
        return true;
    }
    failureText = QStringLiteral("\"%1\" \"%2\"").arg(first, segment.errorString());
    return false;
}

} // namespace ViewerStartup
