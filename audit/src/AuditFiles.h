#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// File helpers of the audit code. Everything the log writes is private to
// the user: folders 0700, files 0600.
namespace AuditFiles {

// Creates the folder (and missing parents) and makes the folder itself private.
bool makePrivateDir(const QString &path);

// Replaces the file in one step (write to a temporary, then rename), so a
// crash leaves either the old or the new content, never a torn file.
bool writeAtomically(const QString &path, const QByteArray &bytes);

// Appends bytes to a private file, creating it when missing.
bool appendPrivately(const QString &path, const QByteArray &bytes);

// Reads a JSON object; an empty object when the file is missing or not an object.
QJsonObject readJsonObject(const QString &path, bool *ok = nullptr);

QByteArray compact(const QJsonObject &object);
QByteArray indented(const QJsonObject &object);

// "index-yyMM.json" / "index-yyMM.sha256" stem of a "yyyy-MM" month.
QString monthIndexStem(const QString &month);

// Same folder, file name up to its last "." + ".sha256".
QString sidecarPath(const QString &path);

} // namespace AuditFiles

// Copies a folder tree (hidden entries excluded); the error text is set when
// the copy fails and a pointer is given.
bool copyDirectoryRecursively(const QString &source, const QString &destination,
                              QString *error = nullptr);
