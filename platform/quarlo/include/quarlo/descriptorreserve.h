#pragma once

#include <QtGlobal>

class QTcpServer;

namespace quarlo {

// Descriptors the process keeps free below its open-file limit for its own
// files, pipes, sockets and the wake-up descriptor of each new thread:
// connections never take them.
constexpr int kDescriptorReserve = 64;
// What connections from other machines leave free below the limit: past the
// reserve, room for the local user's connections and their threads, so that
// a flood from elsewhere never brings the process near its limit alone.
constexpr int kForeignDescriptorReserve = 256;

// Whether a connection just accepted as descriptor fd may be kept without
// eating into reserve: the descriptor's number, and the process's open
// descriptors (counted at most once a second, each connection kept since
// taken as two more), stay below the soft open-file limit less reserve. A
// server closes a connection it may not keep at once, after a short refusal
// at most. Thread-safe; cheap enough to ask for every connection.
bool mayKeepConnection(qintptr fd, int reserve = kDescriptorReserve);

// QTcpServer stops accepting for good when accept() fails for want of a
// descriptor or of memory. This lets server try again a moment later, and
// warns once per spell of failures under name.
void keepAccepting(QTcpServer *server, const char *name);

} // namespace quarlo
