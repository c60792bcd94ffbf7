#include "AuditDiffBuilder.h"

AuditDiffBuilder::AuditDiffBuilder(const QString &initialNew, const QString &initialOld)
    : newText(initialNew)
    , oldText(initialOld)
{
}

void AuditDiffBuilder::appendDiff(const QString &field, const QString &newValue,
                                  const QString &oldValue, bool mask)
{
    if (newValue == oldValue)
        return;
    const QString masked = QStringLiteral("***");
    const QString separator = QStringLiteral("; ");
    newText += separator + field + QLatin1Char('=') + (mask ? masked : newValue);
    oldText += separator + field + QLatin1Char('=') + (mask ? masked : oldValue);
    changed = true;
}

void AuditDiffBuilder::reset(const QString &newValue, const QString &oldValue)
{
    newText = newValue;
    oldText = oldValue;
    changed = false;
}
