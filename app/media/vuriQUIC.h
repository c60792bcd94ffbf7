#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class QTimer;
class QuicEndpoint;

// One 20-byte-header packet of the virtual-microphone link: magic, payload
// length at 12-13, a random value at 16-17, then the payload.
struct VMicQuicPacket {
  static constexpr int kHeaderSize = 20;
  static constexpr unsigned char kMagic[8] = {0x5A, 0x3C, 0x91, 0xE7, 0x0D, 0x68, 0xB2, 0x4F};
  static QByteArray build(const QByteArray &payload, quint16 randomValue);
};

// Cuts a received byte stream into packets by their magic and length field,
// keeping partial data until the rest arrives, and hands out each payload.
// A packet whose probe bytes equal the previous packet's is a repeat and is
// passed on as silence.
class VMicStreamReassembler {
public:
  static constexpr int kMaxBuffered = 97000;
  QList<QByteArray> feed(const char *data, int size);
  void reset();

private:
  QByteArray buffer;
  QByteArray lastProbe;
};

// The QUIC client of the speakerphone's virtual microphone and virtual
// speaker: blocks of the virtual speaker go out on one QUIC stream (ALPN
// "vuri-vc", port 4433) as VMicQuicPacket, and the device's packets come back
// as updateVMicRawData. The peer's certificate is checked against the trust
// file (or the system's trust); nothing is accepted unverified.
class vuriQUIC : public QThread {
  Q_OBJECT
public:
  explicit vuriQUIC(QObject *parent = nullptr);
  ~vuriQUIC() override;

  // The speakerphone the client connects to, written before each start.
  QString host;
  // UDP port of the device (4433) and the trust to verify it with (PEM; an
  // empty path means the system's trust).
  quint16 port = 4433;
  QString trustFile;

  void setWebUIVirtualDeviceRunning(bool running) { webUiDeviceRunning = running; }
  bool isWebUIVirtualDeviceRunning() const { return webUiDeviceRunning; }
  // true clears the stop flag; false stops sending and shuts the connection
  // down within one tick.
  void setClientSenderStatus(bool run);
  // Stops and closes the connection now (at quit); a second call does nothing.
  void shutdownQuic();
  bool isConnected() const;

signals:
  void updateVMicRawData(QByteArray data);
  void retryConn();

public slots:
  void updateClientSenderBuffer(QByteArray block, bool withHeader);
  void mac_clientStartSend_QuorrinByTimer();
  void mac_clientStartSend_Quorrin_recvByTimer();

protected:
  void run() override;

private:
  void requestShutdownOnce();
  void safeCloseConnection();
  static void pushBounded(QList<QByteArray> &queue, QMutex &mutex, const QByteArray &item);

  std::atomic<bool> webUiDeviceRunning{false};
  std::atomic<bool> clientSenderStopped{false};
  std::atomic<bool> shutdownRequested{false};
  std::atomic<bool> packetHeaderOn{true};
  std::atomic<int> lastBlockSize{0};

  QMutex endpointMutex; // guards endpoint
  std::shared_ptr<QuicEndpoint> endpoint;
  QMutex sendMutex;
  QList<QByteArray> sendQueue;
  QMutex recvMutex;
  QList<QByteArray> recvQueue;
  VMicStreamReassembler reassembler; // client thread only
  QByteArray lastPacket;              // for blocks sent without a header
  QTimer *sendTimer;
  QTimer *recvTimer;
};
