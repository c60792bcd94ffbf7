// Writes audit records until it is killed, reporting each one that was
// recorded on standard output.
#include "AuditManager.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const AuditPaths paths{QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString(), QString()};
    AuditManager manager(QStringLiteral("Vuri"), QByteArray(argc > 3 ? argv[3] : "material"), paths);
    manager.checkAndRecoverAudit(7);
    if (manager.createAuditFile(QStringLiteral("JV"), QStringLiteral("APP_VERSION")).isEmpty())
        return 1;
    for (int i = 1; i <= 100000; ++i) {
        manager.addAudit(QStringLiteral("record"), QString::number(i), QStringLiteral("NULL"));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
