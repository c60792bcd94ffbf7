#pragma once

#include <QString>

// Collects the fields an operation changed into the value and old-value texts
// of one audit line ("; name=new" / "; name=old").
class AuditDiffBuilder
{
public:
    AuditDiffBuilder(const QString &initialNew = QString(), const QString &initialOld = QString());

    // Appends the pair only when the values differ; mask shows "***" for both.
    void appendDiff(const QString &field, const QString &newValue, const QString &oldValue,
                    bool mask);
    bool hasChanges() const { return changed; }
    QString getNewValue() const { return newText; }
    QString getOldValue() const { return oldText; }
    void reset(const QString &newValue, const QString &oldValue);

private:
    QString newText;
    QString oldText;
    bool changed = false;
};
