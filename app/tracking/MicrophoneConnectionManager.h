#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocket>

class IfCamera;
class QTcpSocket;
class QThread;
class QTimer;

// The control connection with one linked microphone or speakerphone. The
// model key selects transport, port, first requests, poll and reply parser;
// what the device says about the current talker comes out as trigger
// signals. The address may carry its own port ("host:port"), which then
// replaces the model's port.
class MicrophoneConnectionManager : public QObject {
  Q_OBJECT
public:
  MicrophoneConnectionManager(QString micIp, QString model, int deviceIndex, int enable,
                              int dualCamera, QObject *parent = nullptr);
  ~MicrophoneConnectionManager() override;

  QString ip() const { return micIp; }
  QString modelKey() const { return model; }
  bool isConnected() const { return connected; }
  // The addresses of a Yamaha processor's peripherals, entry n-1 for n.
  QStringList channelInfo() const { return peripheralAddresses; }

  // Starts the speakerphone's USB coordinate reports; the device is asked
  // on the worker's thread, and a device that does not answer leaves the
  // connection to its network address (see onUSBAnswered). 1 when a
  // worker was started.
  int startUSBMicTracking(int deviceIndex);
  void stopUSBMicTracking();
  bool isUSBMicTracking() const;

public slots:
  void slotReadyRead();
  void slotConnected();
  void slotDisConnected();
  void Request();
  void Reconnect();
  void onConnected();
  void onDisconnected();
  void onTextMessageReceived(QString message);
  void onstateChanged(QAbstractSocket::SocketState state);
  void receiveMulticastMessage(QString text);
  void onMulticastFailMessage(QString message);
  void onUSBSORN81CoordinateReceived(QString text);
  void onUSBAnswered(bool supported);

signals:
  void TriggerGoPreset(QString micIp, QString model, int channel, QString state);
  void TriggerGoPTZ(QString micIp, int x, int y, int z, int talker, int microphone);
  void TriggerGoPTZMultiCamera(QString micIp, int x, int y, int z, int talker, int microphone,
                               int camera);
  void VoiceStop();
  void ThreeDAudioTracking(int enabled);
  void connectMulticast();
  void disconnectMulticast();

private:
  void setDeviceType();
  void send(const QByteArray &bytes);
  void endAllChannels();
  void reportChannelState();
  void trackChannels(const QList<int> &levels);

  void parseShure(const QString &text);
  void parseLineDevice(const QString &text);
  bool parseLine(const QString &line);
  void parseBma360(const QString &text);
  void parseAtnd1061(const QString &text);
  void decodeZivuReport(const QByteArray &report);
  void startMulticast();
  void stopMulticast();

  QTcpSocket *tcpSocket;
  QString micIp;
  QTimer *requestTimer;
  QTimer *reconnectTimer;
  const QString model;
  QString detectedShureModel;
  QString shureGateName = QStringLiteral("AUTOMIX_GATE_OUT_EXT_SIG");
  int deviceIndex;
  int dualCamera;
  bool connected = false;
  int activeChannel = 0;
  int previousChannel = 0;
  QString activeState;
  QString previousState;
  QStringList channelStates;
  QStringList previousChannelStates;
  QStringList peripheralAddresses;
  int enable;
  int shureMuted = 0;
  int azimuth = 315;
  QWebSocket webSocket;
  QString multicastAddress;
  bool multicastActive = false;
  int multicastPort = 0;
  int multicastCamera = 0;
  int multicastQuietCount = 0;
  QThread *multicastThread = nullptr;
  IfCamera *usbCamera = nullptr;
  // The USB worker asks the device; the reconnect tick waits for its answer.
  bool usbAsking = false;

  QString host;
  int port = 0;
  // The unterminated tail of the last read of a line-based device.
  QString pendingLine;
  // A Yamaha that named another model waits for the reconnect tick.
  bool holdReconnect = false;
};
