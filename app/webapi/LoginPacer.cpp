#include "LoginPacer.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace {

qint64 monotonicMs() { return QDeadlineTimer::current().deadline(); }

int delayAfter(int failures) {
  qint64 delay = LoginPacer::kFirstDelayMs;
  for (int i = 1; i < failures && delay < LoginPacer::kMaxDelayMs; ++i)
    delay *= 2;
  return int(std::min<qint64>(delay, LoginPacer::kMaxDelayMs));
}

} // namespace

LoginPacer::LoginPacer(Clock clock) : clock(clock ? std::move(clock) : Clock(monotonicMs)) {}

LoginPacer &LoginPacer::shared() {
  static LoginPacer pacer;
  return pacer;
}

LoginPacer::Turn LoginPacer::take(const QString &address) {
  const qint64 now = clock();
  QMutexLocker locker(&lock);
  auto it = entries.find(address);
  if (it != entries.end() && now >= std::max(it->delayEnd, it->lastLogin) + kQuietMs) {
    entries.erase(it);
    it = entries.end();
  }
  if (it == entries.end()) {
    makeRoom(now);
    it = entries.insert(address, Entry());
  }
  it->lastLogin = now;
  if (now < it->delayEnd)
    return {false, int(it->delayEnd - now)};
  ++it->failures;
  const int delay = delayAfter(it->failures);
  it->delayEnd = now + delay;
  return {true, delay};
}

void LoginPacer::succeeded(const QString &address) {
  QMutexLocker locker(&lock);
  entries.remove(address);
}

int LoginPacer::addressCount() const {
  QMutexLocker locker(&lock);
  return entries.size();
}

void LoginPacer::makeRoom(qint64 now) {
  auto quietLongest = entries.end();
  for (auto it = entries.begin(); it != entries.end();) {
    if (now >= std::max(it->delayEnd, it->lastLogin) + kQuietMs) {
      it = entries.erase(it);
      continue;
    }
    if (quietLongest == entries.end() || it->lastLogin < quietLongest->lastLogin)
      quietLongest = it;
    ++it;
  }
  if (entries.size() >= kMaxAddresses && quietLongest != entries.end())
    entries.erase(quietLongest);
}
