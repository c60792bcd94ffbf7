#pragma once

#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkConfiguration;
class QNetworkConfigurationManager;
class QUdpSocket;

// One network device of the maker that answered the discovery probe.
struct IpDeviceInfo {
  QString modelName;
  QString deviceFamily;  // "RH", "ZIVU" (speakerphones) or "KD" (bars, conference cameras)
  QString ipAddress;
};
Q_DECLARE_METATYPE(IpDeviceInfo)

// Discovery of the maker's network devices: a UDP broadcast probe from port
// 6010 to port 8000, answers starting "IPZud" with the model name at bytes
// 41 to 72. In scanner mode a probe goes out every 5 seconds and the answers
// are reported 2 seconds after each; in watcher mode the object only
// announces changes of the local network configuration.
class IfIpDeviceScanner : public QObject {
  Q_OBJECT
public:
  static constexpr quint16 kLocalPort = 6010;
  static constexpr quint16 kDevicePort = 8000;
  static constexpr int kMaxSockets = 8;

  explicit IfIpDeviceScanner(bool watcherMode);
  ~IfIpDeviceScanner() override;

  // filter "ALL" reports every answer; any other word applies the model and
  // activation filters.
  void startScan(const QString &filter);
  void stopScan();
  void bind(bool rebind);

  // The 240-character Base64 text of the probe block.
  static QByteArray probe();
  // The record of an answer, or false when the datagram is not one.
  static bool parseAnswer(const QByteArray &datagram, const QHostAddress &sender,
                          IpDeviceInfo *info);
  // Whether a record passes the filters of a scan that is not "ALL"; sets
  // its family.
  static bool passesFilters(IpDeviceInfo *info, int videoActivate, int audioActivate);
  // The local addresses that get a socket.
  static QList<QHostAddress> qualifyingAddresses(const QList<QHostAddress> &all,
                                                 bool watcherMode);
  int socketCount() const;

signals:
  void deviceFound(IpDeviceInfo info);
  void deviceClear();
  void changeIPNotify();

public slots:
  void processPendingDatagrams();
  void onTimeout();
  void onUpdateSocket();
  void onNetworkConfChanged(const QNetworkConfiguration &configuration);
  void onOnlineStateChanged(bool online);

protected:
  // The machine's addresses, all interfaces.
  virtual QList<QHostAddress> localAddresses() const;

private:
  void openSockets(bool watcher);
  void sendProbe(bool logFailures);

  QNetworkConfigurationManager *networkConfigManager;
  QUdpSocket *sockets[kMaxSockets] = {};
  QByteArray probeText;
  QString scanFilter;
  QTimer *scanTimer = nullptr;
  int tickCount = 0;
  QList<IpDeviceInfo> pendingDeviceList;
  bool watcherMode;
};
