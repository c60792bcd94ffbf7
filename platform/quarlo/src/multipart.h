#pragma once

#include <QByteArray>

class QFile;
class QObject;

namespace quarlo {

struct HttpRequestPrivate;

// The boundary of a "multipart/form-data" content type; empty otherwise.
QByteArray multipartBoundary(const QByteArray &contentType);

// Splits a multipart/form-data body held in spool into parameters and
// uploaded files (temporary files, children of owner). False when the body
// is malformed or a file cannot be stored; parts read until then are kept.
bool parseMultipart(QFile &spool, const QByteArray &boundary, HttpRequestPrivate &request,
                    QObject *owner);

} // namespace quarlo
