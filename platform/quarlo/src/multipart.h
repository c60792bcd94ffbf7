#pragma once

#include <QByteArray>

class QFile;
class QObject;

namespace quarlo {

struct HttpRequestPrivate;

// The boundary of a "multipart/form-data" content type; empty otherwise.
QByteArray multipartBoundary(const QByteArray &contentType);

// Splits a multipart/form-data body into parameters and uploaded files
// (temporary files, children of fileOwner). Without a fileOwner the files
// are not kept: a file field's parameter is its file name alone. False when
// the body is malformed or a file cannot be stored; parts read until then
// are kept.
bool parseMultipart(const QByteArray &body, const QByteArray &boundary, HttpRequestPrivate &request,
                    QObject *fileOwner);
// The same for a body spooled to a file, which is mapped, not read.
bool parseMultipart(QFile &spool, const QByteArray &boundary, HttpRequestPrivate &request,
                    QObject *fileOwner);

} // namespace quarlo
