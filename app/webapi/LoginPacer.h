#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <functional>

// Paces the guesses of the logins from each address. A checked login that
// is wrong starts a delay for its address, doubling with each wrong login up
// to kMaxDelayMs, and is answered when its delay ends. A login that comes
// while its address is still inside its delay is not checked at all: it is
// answered as a wrong one when that delay ends, so one address makes at
// most one checked guess per delay, however many it sends.
//
// An address is forgotten once its delay has run out and it has then sent
// no login for kQuietMs; past kMaxAddresses the one quiet longest goes
// first, so the table stays small whatever the number of addresses.
// Thread-safe: logins are served on several connection-handler threads.
class LoginPacer {
public:
  // Milliseconds on a monotonic clock.
  using Clock = std::function<qint64()>;

  static constexpr int kFirstDelayMs = 100;
  static constexpr int kMaxDelayMs = 6400;
  static constexpr qint64 kQuietMs = 10 * 60 * 1000;
  static constexpr int kMaxAddresses = 1024;

  explicit LoginPacer(Clock clock = Clock());

  // The web API's pacer.
  static LoginPacer &shared();

  struct Turn {
    bool check;  // the login may be checked now
    int delayMs; // check: how long a wrong answer waits; else how long
                 // until the unchecked answer goes out (the delay's end)
  };
  // Takes the address's turn for a login. A login that may be checked
  // counts as a wrong one, and starts the next delay, until succeeded()
  // says otherwise: two logins sent at once are not both checked.
  Turn take(const QString &address);
  // The checked login was right: the address starts afresh.
  void succeeded(const QString &address);

  int addressCount() const;

private:
  struct Entry {
    int failures = 0;
    qint64 delayEnd = 0;
    qint64 lastLogin = 0;
  };
  // Forgets the quiet addresses, and the one quiet longest past the cap.
  void makeRoom(qint64 now);

  const Clock clock;
  mutable QMutex lock;
  QHash<QString, Entry> entries;
};
