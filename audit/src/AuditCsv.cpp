#include "AuditCsv.h"

namespace AuditCsv {

QString escapeField(const QString &text)
{
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
                       || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return quote ? QLatin1Char('"') + escaped + QLatin1Char('"') : escaped;
}

} // namespace AuditCsv
