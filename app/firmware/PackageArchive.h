#pragma once

#include <QString>

// Unpacking of downloaded packages. The archive's entries are listed first
// and the archive is refused when one of them is absolute or climbs out of
// the target folder with ".."; the archivers run with argument lists, never
// through a shell.
namespace packagearchive {

enum class Format { Bzip2Tar, Zip };

// Unpacks archive into folder (created when missing). false when the archive
// cannot be listed, holds a refused entry, or the archiver fails; why then
// says which.
bool extractInto(Format format, const QString &archive, const QString &folder, QString *why = nullptr);

} // namespace packagearchive
