#pragma once

#include <QString>

// Lower-case hexadecimal MD5 of a file's content; empty when the file cannot
// be opened (`opened` false) or read to its end.
QString fileMd5(const QString &path, bool *opened = nullptr);
