#pragma once

#include <QHash>
#include <QHostAddress>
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
// What counts as one address: an IPv4 address (IPv4 mapped into IPv6
// too); for IPv6, its /64, which one machine holds whole; and this machine
// (every loopback address), which has a place of its own outside the cap.
//
// An address is forgotten once its delay has run out and it has then sent
// no login for kQuietMs, never earlier. While kMaxAddresses are held, the
// addresses the table does not hold share one entry, paced as one address:
// however many addresses a guesser has, they are one more address once the
// table is full.
//
// The central-management account's password is a user's choice, so it is
// also paced by what is guessed: past kFreeAccountGuesses wrong guesses,
// from wherever they come, its credentials are checked at most once per
// kAccountPaceMs (takeAccount()).
//
// Thread-safe: logins are served on several connection-handler threads.
class LoginPacer {
public:
  // Milliseconds on a monotonic clock.
  using Clock = std::function<qint64()>;

  static constexpr int kFirstDelayMs = 100;
  static constexpr int kMaxDelayMs = 6400;
  static constexpr qint64 kQuietMs = 10 * 60 * 1000;
  static constexpr int kMaxAddresses = 1024;
  static constexpr int kFreeAccountGuesses = 3;
  static constexpr int kAccountPaceMs = 1000;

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
  Turn take(const QHostAddress &peer);
  // The checked login was right: the address starts afresh. (Addresses that
  // share the entry of those the table does not hold keep its delay: one
  // that knows the key must not reopen it for the others.)
  void succeeded(const QHostAddress &peer);

  // For a login its address may make: whether the central-management
  // account's credentials may be checked now. A check counts as a wrong
  // guess until accountSucceeded(); one refused here is answered as wrong,
  // unchecked, like a login inside its address's delay.
  bool takeAccount();
  void accountSucceeded();

  // Addresses held in the table (this machine and the shared entry aside).
  int addressCount() const;

private:
  struct Entry {
    int failures = 0;
    qint64 delayEnd = 0;
    qint64 lastLogin = 0;
  };
  struct Account {
    int failures = 0;
    qint64 nextCheck = 0;
    qint64 lastGuess = 0;
  };
  static bool quiet(const Entry &entry, qint64 now);
  // The entry that paces peer's logins; forgets quiet ones to make room.
  Entry &entryFor(const QHostAddress &peer, qint64 now);
  void forgetQuiet(qint64 now);

  const Clock clock;
  mutable QMutex lock;
  QHash<QString, Entry> entries;
  Entry local;   // this machine
  Entry crowd;   // the addresses the full table does not hold
  qint64 nextQuietEnd = 0; // no held address is quiet before this
  Account account;
};
