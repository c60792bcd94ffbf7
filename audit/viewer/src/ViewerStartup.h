#pragma once

#include <QSharedMemory>
#include <QString>
#include <QStringList>

// Start-up decisions of the audit viewer, apart from main() so they can be tested.
namespace ViewerStartup {

struct ConfigPaths
{
    QString productConfig; // holds "Product/ProductName"
    QString auditConfig;   // an "audit.ini" to use instead of the default one
};

// The main program's plug-in folder seen from the viewer inside its bundle;
// empty when it does not exist.
QString pluginFolder(const QString &firstArgument);

// "--audit-config PATH" (first occurrence), else the environment value.
ConfigPaths resolveConfig(const QStringList &arguments, const QString &applicationDir,
                          const QString &environmentValue);

QString productName(const ConfigPaths &paths);

// product + "_audit_" + first 12 hex digits of SHA-1 of the executable path.
QString instanceKey(const QString &product, const QString &executablePath);

// One copy per key: a 512-byte shared-memory segment held for the process's
// life; a segment left by a copy that died is recovered.
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(const QString &key);
    bool acquire();
    bool recoveredStale() const { return recovered; }
    QString failure() const { return failureText; }

private:
    QSharedMemory segment;
    bool recovered = false;
    QString failureText;
};

} // namespace ViewerStartup
