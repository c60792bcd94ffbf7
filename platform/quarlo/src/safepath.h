#pragma once

#include <QString>

namespace quarlo {

// The canonical path of relative below root (a canonical folder), or an empty
// string with *forbidden set when relative holds a NUL byte or a ".."
// segment, or resolves (through symbolic links) to a place outside root.
// Empty with *forbidden clear when nothing exists there.
QString resolveUnderRoot(const QString &root, const QString &relative, bool *forbidden);

} // namespace quarlo
