#pragma once

#include <QByteArray>
#include <QHostAddress>

namespace quarlo {

// Logs "[agent]HttpRequest: from <peer>: <request line>", except for the
// targets that the web UI polls. Values of parameters that look like
// secrets (keys, passwords, tokens) are masked.
void logRequestLine(const QHostAddress &peer, const QByteArray &method, const QByteArray &target,
                    const QByteArray &version);

// The target with secret-looking parameter values replaced by "***".
QByteArray maskSecrets(const QByteArray &target);

} // namespace quarlo
