#pragma once

#include <QStringList>
#include <QThread>

#include <atomic>

// Watches the computer's IPv4 addresses and Wi-Fi network every two
// seconds and signals a change (never on the first look).
class NetworkEventHandler : public QThread {
  Q_OBJECT
public:
  explicit NetworkEventHandler(QObject *parent = nullptr);
  void stop();
  // Takes the first look at the addresses now, before start(): a change
  // made before the thread's first poll is then signalled too.
  void lookNow();
  // The Wi-Fi network's name, or false when none can be read.
  static bool readWifiSsid(QString &identity);

signals:
  void ipAddressChanged();

protected:
  void run() override;

private:
  static QStringList addresses();

  std::atomic<bool> running{false};
  QStringList firstLook;
  bool looked = false;
};
