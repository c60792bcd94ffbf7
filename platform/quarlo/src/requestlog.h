#pragma once

#include <QByteArray>
#include <QHostAddress>

namespace quarlo {

class RefusalLog;

// The request line as it is logged: values of parameters that look like
// secrets (keys, passwords, tokens) are masked.
QByteArray loggedRequestLine(const QByteArray &method, const QByteArray &target, const QByteArray &version);

// Logs "[agent]HttpRequest: from <peer>: <line>", except for the targets
// that the web UI polls.
void logRequestLine(const QHostAddress &peer, const QByteArray &target, const QByteArray &line);

// Notes a request refused with word (HttpResponse::markRefusal) in
// refusals: the first of a peer in an interval is logged whole, as
// "[agent]HttpRequest: from <peer>: <line>, refused with <word>", the
// others counted.
void noteRefusedRequest(RefusalLog &refusals, const QHostAddress &peer, const QByteArray &line,
                        const QByteArray &word);

// The target with secret-looking parameter values replaced by "***".
QByteArray maskSecrets(const QByteArray &target);

} // namespace quarlo
