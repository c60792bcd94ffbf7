#pragma once

#include <QHostAddress>
#include <QList>
#include <QtGlobal>

namespace quarlo {

// Whether a peer is on this machine: a loopback address (127.0.0.0/8, ::1,
// or 127.0.0.0/8 mapped into IPv6). Servers that listen on every address
// give peers on other machines only part of what they hold, so that the
// local user is always answered.
bool isLocalPeer(const QHostAddress &peer);
// The same for the peer of connected socket fd; false when there is none.
bool isLocalPeer(qintptr fd);

// The peer address of connected socket fd, IPv4 peers as plain IPv4; null
// when there is none.
QHostAddress peerAddress(qintptr fd);

// For tests: loopback addresses whose peers count as other machines, so that
// a test plays another machine from 127.0.0.2 without an address of its own.
// None by default; thread-safe.
void treatAsOtherMachines(const QList<QHostAddress> &addresses);

} // namespace quarlo
