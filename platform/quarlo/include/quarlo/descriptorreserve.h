#pragma once

#include <QtGlobal>

class QTcpServer;

namespace quarlo {

// Descriptors the process keeps free below its open-file limit for its own
// files, pipes, sockets and the wake-up descriptor of each new thread:
// connections never take them.
constexpr int kDescriptorReserve = 64;

// Whether a connection just accepted as descriptor fd may be kept without
// eating into the reserve. A server closes a connection it may not keep at
// once, after a short refusal at most. Thread-safe; cheap enough to ask for
// every connection.
bool mayKeepConnection(qintptr fd);

// QTcpServer stops accepting for good when accept() fails for want of a
// descriptor or of memory. This lets server try again a moment later, and
// warns once per spell of failures under name.
void keepAccepting(QTcpServer *server, const char *name);

} // namespace quarlo
