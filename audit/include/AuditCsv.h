#pragma once

#include <QString>

namespace AuditCsv {

// Quotes a CSV field when it holds a comma, a double quote or a line break,
// doubling its double quotes; other text is returned unchanged.
QString escapeField(const QString &text);

} // namespace AuditCsv
