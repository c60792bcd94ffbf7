#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>

class QSocketNotifier;
class QTimer;

namespace quarlo {

// Closes a connection whose reply has been sent. Unread input would turn
// the close into a reset that may overtake the reply; what the client has
// sent so far is dropped first.
void dropInputAndClose(qintptr fd);

// Refused connections, each given a short while to take its reply: the
// sending side is shut and what the client still sends is read and dropped
// until it closes, so a request that crosses the reply does not turn the
// close into a reset that destroys the reply. At most maxLingering linger
// at a time; past that a connection is closed at once. Lives on the thread
// whose event loop watches the connections.
class LingeringCloser : public QObject {
public:
  LingeringCloser(int maxLingering, QObject *parent = nullptr);
  ~LingeringCloser() override;

  // Sends reply, as much as the socket takes at once, then ends fd as
  // closeAfterReply() does.
  void refuse(qintptr fd, const QByteArray &reply, bool linger = true);
  // Ends fd after its last answer went out.
  void closeAfterReply(qintptr fd, bool linger = true);
  int lingeringCount() const { return int(entries.size()); }

private:
  struct Entry {
    QSocketNotifier *notifier;
    QTimer *timer;
  };
  void drop(qintptr fd);

  const int maxLingering;
  QHash<qintptr, Entry> entries;
};

} // namespace quarlo
