#include "LoginPacer.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <limits>
#include <quarlo/peerlocality.h>

namespace {

qint64 monotonicMs() { return QDeadlineTimer::current().deadline(); }

int delayAfter(int failures) {
  qint64 delay = LoginPacer::kFirstDelayMs;
  for (int i = 1; i < failures && delay < LoginPacer::kMaxDelayMs; ++i)
    delay *= 2;
  return int(std::min<qint64>(delay, LoginPacer::kMaxDelayMs));
}

// The address a guesser is paced by; empty for this machine. One machine
// holds a whole IPv6 /64 and may send from any address in it.
QString paceKey(const QHostAddress &peer) {
  QHostAddress address = peer;
  bool v4 = false;
  const quint32 ip4 = peer.toIPv4Address(&v4);
  if (v4)
    address = QHostAddress(ip4);
  if (quarlo::isLocalPeer(address))
    return QString();
  if (address.protocol() != QAbstractSocket::IPv6Protocol)
    return address.isNull() ? QStringLiteral("?") : address.toString();
  Q_IPV6ADDR bytes = address.toIPv6Address();
  std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
  return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace

LoginPacer::LoginPacer(Clock clock) : clock(clock ? std::move(clock) : Clock(monotonicMs)) {}

LoginPacer &LoginPacer::shared() {
  static LoginPacer pacer;
  return pacer;
}

bool LoginPacer::quiet(const Entry &entry, qint64 now) {
  return now >= std::max(entry.delayEnd, entry.lastLogin) + kQuietMs;
}

LoginPacer::Turn LoginPacer::take(const QHostAddress &peer) {
  const qint64 now = clock();
  QMutexLocker locker(&lock);
  Entry &entry = entryFor(peer, now);
  entry.lastLogin = now;
  if (now < entry.delayEnd)
    return {false, int(entry.delayEnd - now)};
  ++entry.failures;
  const int delay = delayAfter(entry.failures);
  entry.delayEnd = now + delay;
  return {true, delay};
}

LoginPacer::Entry &LoginPacer::entryFor(const QHostAddress &peer, qint64 now) {
  const QString key = paceKey(peer);
  Entry *entry = &crowd;
  if (key.isEmpty()) {
    entry = &local;
  } else {
    auto it = entries.find(key);
    if (it == entries.end())
      forgetQuiet(now);
    if (it == entries.end() && entries.size() < kMaxAddresses) {
      it = entries.insert(key, Entry());
      // A new address is quiet no earlier than this.
      nextQuietEnd = std::min(nextQuietEnd, now + kQuietMs);
    }
    if (it != entries.end())
      entry = &*it;
  }
  if (quiet(*entry, now))
    *entry = Entry();
  return *entry;
}

void LoginPacer::forgetQuiet(qint64 now) {
  // Each login of a new address would otherwise walk the whole table.
  if (now < nextQuietEnd)
    return;
  qint64 next = std::numeric_limits<qint64>::max();
  for (auto it = entries.begin(); it != entries.end();) {
    if (quiet(*it, now)) {
      it = entries.erase(it);
      continue;
    }
    next = std::min(next, std::max(it->delayEnd, it->lastLogin) + kQuietMs);
    ++it;
  }
  nextQuietEnd = next;
}

void LoginPacer::succeeded(const QHostAddress &peer) {
  const QString key = paceKey(peer);
  QMutexLocker locker(&lock);
  if (key.isEmpty())
    local = Entry();
  else
    entries.remove(key);
}

bool LoginPacer::takeAccount() {
  const qint64 now = clock();
  QMutexLocker locker(&lock);
  if (now >= account.lastGuess + kQuietMs)
    account = Account();
  account.lastGuess = now;
  if (now < account.nextCheck)
    return false;
  ++account.failures;
  if (account.failures >= kFreeAccountGuesses)
    account.nextCheck = now + kAccountPaceMs;
  return true;
}

void LoginPacer::accountSucceeded() {
  QMutexLocker locker(&lock);
  account = Account();
}

int LoginPacer::addressCount() const {
  QMutexLocker locker(&lock);
  return entries.size();
}
