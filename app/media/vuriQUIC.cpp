#include "vuriQUIC.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "quic/QuicEndpoint.h"

constexpr unsigned char VMicQuicPacket::kMagic[8];

QByteArray VMicQuicPacket::build(const QByteArray &payload, quint16 randomValue) {
  QByteArray packet(kHeaderSize, '\0');
  std::memcpy(packet.data(), kMagic, sizeof kMagic);
  qToLittleEndian<quint16>(quint16(payload.size() & 0xFFFF), packet.data() + 12);
  qToLittleEndian<quint16>(randomValue, packet.data() + 16);
  packet.append(payload);
  return packet;
}

void VMicStreamReassembler::reset() {
  buffer.clear();
  lastProbe.clear();
}

QList<QByteArray> VMicStreamReassembler::feed(const char *data, int size) {
  QList<QByteArray> out;
  if (size <= 0)
    return out;
  if (size > kMaxBuffered) {
    qWarning() << "Warning : VMic Buffer Overflow !";
    buffer.clear();
    return out;
  }
  buffer.append(data, size);
  const QByteArray magic(reinterpret_cast<const char *>(VMicQuicPacket::kMagic), 8);
  for (;;) {
    const int at = buffer.indexOf(magic);
    if (at < 0) {
      // Keep what could be the start of a magic split across writes.
      if (buffer.size() > 7)
        buffer.remove(0, buffer.size() - 7);
      break;
    }
    if (at > 0)
      buffer.remove(0, at);
    if (buffer.size() < VMicQuicPacket::kHeaderSize)
      break;
    const int length = qFromLittleEndian<quint16>(buffer.constData() + 12);
    const int total = VMicQuicPacket::kHeaderSize + length;
    if (buffer.size() < total)
      break;
    QByteArray payload = buffer.mid(VMicQuicPacket::kHeaderSize, length);
    if (total > 333) {
      QByteArray probe;
      for (int offset : {100, 133, 200, 233, 300, 333})
        probe.append(buffer.at(offset));
      if (probe == lastProbe)
        payload.fill('\0'); // a repeated packet plays as silence
      else
        lastProbe = probe;
    }
    buffer.remove(0, total);
    if (length != 1920)
      qWarning("Receive VMic buffer size is not 1940 or 3880!(%d)", total);
    if (!payload.isEmpty())
      out.append(payload);
  }
  if (buffer.size() > kMaxBuffered) {
    qWarning("[%s %d] Vmic(Err) : length = %d", "ClientStreamCallback", 522, int(buffer.size()));
    buffer.clear();
  }
  return out;
}

vuriQUIC::vuriQUIC(QObject *parent)
    : QThread(parent), sendTimer(new QTimer(this)), recvTimer(new QTimer(this)) {
  connect(sendTimer, &QTimer::timeout, this, &vuriQUIC::mac_clientStartSend_QuorrinByTimer);
  connect(recvTimer, &QTimer::timeout, this, &vuriQUIC::mac_clientStartSend_Quorrin_recvByTimer);
  sendTimer->start(10);
  recvTimer->start(10);
}

vuriQUIC::~vuriQUIC() {
  webUiDeviceRunning = false;
  shutdownQuic();
  {
    QMutexLocker lock(&endpointMutex);
    if (endpoint)
      endpoint->stop();
  }
  wait();
}

void vuriQUIC::setClientSenderStatus(bool run) {
  if (run) {
    qInfo() << "vuriQuic : set client sender statue to - run !";
    clientSenderStopped = false;
  } else {
    qInfo() << "vuriQuic : set client sender status to - stop !";
    clientSenderStopped = true;
  }
}

bool vuriQUIC::isConnected() const {
  QMutexLocker lock(const_cast<QMutex *>(&endpointMutex));
  return endpoint && endpoint->isConnected();
}

void vuriQUIC::shutdownQuic() {
  std::printf("[%s] - stop isConnectionOpened: %d\n", "shutdownQuic", isConnected() ? 1 : 0);
  clientSenderStopped = true;
  safeCloseConnection();
}

void vuriQUIC::safeCloseConnection() {
  qInfo() << "[safeCloseConnection] enter";
  QMutexLocker lock(&endpointMutex);
  if (!endpoint || shutdownRequested.exchange(true)) {
    qInfo() << "[safeCloseConnection] connection already closed or null";
    return;
  }
  endpoint->shutdown();
  qInfo() << "[safeCloseConnection] called ConnectionShutdown";
}

void vuriQUIC::requestShutdownOnce() {
  QMutexLocker lock(&endpointMutex);
  if (endpoint && !shutdownRequested.exchange(true))
    endpoint->shutdown();
}

void vuriQUIC::pushBounded(QList<QByteArray> &queue, QMutex &mutex, const QByteArray &item) {
  QMutexLocker lock(&mutex);
  if (queue.size() > 50)
    queue.removeFirst();
  queue.append(item);
}

void vuriQUIC::updateClientSenderBuffer(QByteArray block, bool withHeader) {
  lastBlockSize = block.size();
  pushBounded(sendQueue, sendMutex, block);
  packetHeaderOn = withHeader;
}

void vuriQUIC::mac_clientStartSend_QuorrinByTimer() {
  std::shared_ptr<QuicEndpoint> link;
  {
    QMutexLocker lock(&endpointMutex);
    link = endpoint;
  }
  if (!link || !link->isConnected())
    return;
  std::srand(unsigned(std::time(nullptr)));
  const quint16 randomValue = quint16(1 + std::rand() % 65535);
  if (clientSenderStopped)
    return;
  QByteArray block;
  {
    QMutexLocker lock(&sendMutex);
    if (sendQueue.isEmpty())
      return;
    block = sendQueue.takeFirst();
  }
  if (block.size() > 97000)
    return; // larger than any block the capture path makes
  QByteArray packet;
  if (packetHeaderOn) {
    if (block.size() != 1920)
      qInfo("get packet loss size = %d", int(block.size()));
    packet = VMicQuicPacket::build(block, randomValue);
    lastPacket = packet;
  } else {
    if (lastPacket.isEmpty())
      return;
    packet = lastPacket.left(VMicQuicPacket::kHeaderSize) + QByteArray(block.size(), '\0');
  }
  if (clientSenderStopped) {
    qInfo("vuriQuic[strmtrd] : client get QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_TRANSPORT ...");
    requestShutdownOnce();
    return;
  }
  static QElapsedTimer lastFailure;
  if (!link->send(std::vector<uint8_t>(packet.begin(), packet.end()))) {
    if (!lastFailure.isValid() || lastFailure.elapsed() > 5000) {
      qWarning("[strmtrd] send failed, Disconnection !!! ");
      lastFailure.start();
    }
  }
}

void vuriQUIC::mac_clientStartSend_Quorrin_recvByTimer() {
  if (clientSenderStopped) {
    requestShutdownOnce();
    return;
  }
  QByteArray payload;
  {
    QMutexLocker lock(&recvMutex);
    if (recvQueue.isEmpty())
      return;
    payload = recvQueue.takeFirst();
  }
  if (payload.isEmpty() || payload.size() > 96999)
    return;
  emit updateVMicRawData(payload);
}

void vuriQUIC::run() {
  qInfo() << "vuriQuic ---------> new client service starting...";
  if (host.isEmpty()) {
    qWarning() << "vuriQuic : get value fail, ---" << 22;
  } else {
    auto link = std::make_shared<QuicEndpoint>();
    link->setIdleTimeoutMs(30000);
    link->setKeepAliveMs(500);
    reassembler.reset();
    QuicEndpoint::Handlers handlers;
    handlers.connected = [] { qInfo() << "vuriQuic[conn] : client say : Connected, "; };
    handlers.received = [this](const uint8_t *data, size_t size) {
      for (const QByteArray &payload :
           reassembler.feed(reinterpret_cast<const char *>(data), int(size)))
        pushBounded(recvQueue, recvMutex, payload);
    };
    handlers.closed = [this](QuicEndpoint::CloseKind kind, uint64_t code) {
      switch (kind) {
      case QuicEndpoint::CloseKind::Idle:
        qInfo() << "vuriQuic[conn] : client say : Successfully shut down on idle, ";
        break;
      case QuicEndpoint::CloseKind::Peer:
        qInfo("[conn] client say : Shut down by peer, 0x%llu", static_cast<unsigned long long>(code));
        clientSenderStopped = true;
        break;
      case QuicEndpoint::CloseKind::Transport:
        qInfo("[conn] client say : Shut down by transport, 0x%llx",
              static_cast<unsigned long long>(code));
        clientSenderStopped = true;
        break;
      case QuicEndpoint::CloseKind::Local:
        break;
      }
      qInfo() << "vuriQuic[conn] : client say : All done ";
    };
    link->setHandlers(std::move(handlers));
    std::string error;
    qInfo() << "vuriQuic : client starting.";
    if (!link->startClient(host.toStdString(), port, "vuri-vc", trustFile.toStdString(), &error)) {
      qWarning() << "vuriQuic : load config fail ---" << QString::fromStdString(error);
    } else {
      shutdownRequested = false;
      {
        QMutexLocker lock(&endpointMutex);
        endpoint = link;
      }
      qInfo() << "vuriQuic : Connecting ---" << host << port;
      link->run();
      QMutexLocker lock(&endpointMutex);
      endpoint.reset();
    }
    qInfo() << "vuriQuic : cleanup client resources done.";
  }
  if (webUiDeviceRunning) {
    qInfo() << "vuriQuic : emit retryConn() after 5 secs: webui VD running. ";
    QThread::sleep(2);
    if (webUiDeviceRunning)
      emit retryConn();
    else
      qInfo() << "vuriQuic : skip retryConn() : webui vd stopped during retry delay. ";
  } else {
    qInfo() << "vuriQuic : no emit retryConn() : webui vd stoping. ";
  }
  qInfo() << "vuriQuic ---------> new client service finished...";
}
