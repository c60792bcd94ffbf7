#include "MicrophoneConnectionManager.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "AtndMulticastListener.h"
#include "IfCamera.h"
#include "RegularFile.h"
#include "StringCipher.h"

namespace {

const QString kShure = QStringLiteral("Shure (MXA310/710/910)");
const QString kShure920 = QStringLiteral("Shure (MXA920)");
const QString kTcc2 = QStringLiteral("Sennheiser (TCC2)");
const QString kRmCg = QStringLiteral("Yamaha RM-CG");
const QString kRmTt = QStringLiteral("Yamaha RM-TT");
const QString kRmCr = QStringLiteral("Yamaha RM-CR");
const QString kRmW = QStringLiteral("Yamaha RM-W Series");
const QString kBma360 = QStringLiteral("BMA360");
const QString kAtnd1061 = QStringLiteral("ATND1061");
const QString kNureva = QStringLiteral("nureva HDL300");
const QString kZivu81 = QStringLiteral("ZIVU81");

const QString kStart = QStringLiteral("SoundStart");
const QString kEnd = QStringLiteral("SoundEnd");

constexpr int kChannels = 8;
constexpr int kChannelSlots = 16;
// A line-based device that never ends its line must not grow the buffer.
constexpr int kMaxPendingLine = 64 * 1024;

// The BMA360 processor's console, and the answer of the expected unit.
const QString kBmaUnitAnswer = QStringLiteral("BOX 128V_1 UNIT MODEL BMA_360_128V");

bool isYamaha(const QString &model) {
  return model == kRmCg || model == kRmTt || model == kRmCr || model == kRmW;
}

int modelPort(const QString &model) {
  if (model == kShure)
    return 2202;
  if (isYamaha(model))
    return 49280;
  if (model == kBma360)
    return 23;
  if (model == kAtnd1061)
    return 17300;
  if (model == kNureva)
    return 8931;
  if (model == kZivu81)
    return 9189;
  return 45; // the Sennheiser TCC2 and unknown models
}

// A number in the given base; text that is no number reads as 0.
int number(const QString &text, int base = 10) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok, base);
  return ok ? v : 0;
}

// Removes `prefix` characters, then every occurrence of the last `suffix`
// characters of what remains; empty when the text is too short.
QString stripFixed(const QString &line, int prefix, int suffix) {
  if (line.size() < prefix + suffix)
    return QString();
  QString rest = line.mid(prefix);
  if (suffix > 0)
    rest.remove(rest.right(suffix));
  return rest;
}

int azimuthChannel(int a, int current) {
  if (a < 0 || a >= 360)
    return current;
  if (a <= 22 || a >= 338)
    return 1;
  return (a - 23) / 45 + 2;
}

QString levelState(int level) { return level < -49 ? kEnd : kStart; }

// Compact JSON with the keys in alphabetical order (QJsonObject keeps them so).
QString compactJson(const QJsonObject &object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString nurevaRequest(const QString &request) {
  return compactJson({{QStringLiteral("clientId"), QStringLiteral("Vuri")},
                      {QStringLiteral("request"), request},
                      {QStringLiteral("requestId"),
                       QString::number(QDateTime::currentMSecsSinceEpoch())}});
}

int integerMember(const QJsonObject &object, const char *key) {
  const QJsonValue v = object.value(QLatin1String(key));
  if (!v.isDouble())
    return 0;
  const double d = v.toDouble();
  return d == static_cast<int>(d) ? static_cast<int>(d) : 0;
}

// The BMA360 console login; the factory pair unless the settings name another.
struct ConsoleLogin {
  QString user;
  QString password;
};

ConsoleLogin bmaConsoleLogin() {
  QSettings settings(vuri::sys::regularFileOrNowhere(vuri::sys::userSettingsFile(QStringLiteral("Vuri"), QStringLiteral("Razoza"))),
                   QSettings::NativeFormat);
  ConsoleLogin login{settings.value(QStringLiteral("Microphones/BMA360User"), QStringLiteral("gsbfbmmx"))
                         .toString(),
                     QStringLiteral("quintorb")};
  const QString sealed = settings.value(QStringLiteral("Microphones/BMA360Password")).toString();
  if (!sealed.isEmpty())
    login.password = StringCipher(settingsCipherKey()).decrypt(sealed);
  return login;
}

} // namespace

MicrophoneConnectionManager::MicrophoneConnectionManager(QString micIp, QString model,
                                                         int deviceIndex, int enable,
                                                         int dualCamera, QObject *parent)
    : QObject(parent), tcpSocket(new QTcpSocket(this)), micIp(micIp),
      requestTimer(new QTimer(this)), reconnectTimer(new QTimer(this)), model(model),
      deviceIndex(deviceIndex), dualCamera(dualCamera),
      channelStates(QVector<QString>(kChannelSlots).toList()),
      previousChannelStates(QVector<QString>(kChannelSlots).toList()),
      peripheralAddresses(QVector<QString>(kChannelSlots).toList()), enable(enable),
      webSocket(QString(), QWebSocketProtocol::Version13) {
  // "host:port" names its own port; a plain address uses the model's.
  host = micIp;
  port = modelPort(model);
  const int colon = micIp.lastIndexOf(QLatin1Char(':'));
  if (colon > 0 && micIp.count(QLatin1Char(':')) == 1) {
    bool ok = false;
    const int own = micIp.mid(colon + 1).toInt(&ok);
    if (ok && own > 0 && own < 65536) {
      host = micIp.left(colon);
      port = own;
    }
  }

  connect(tcpSocket, &QTcpSocket::readyRead, this, &MicrophoneConnectionManager::slotReadyRead);
  connect(tcpSocket, &QTcpSocket::connected, this, &MicrophoneConnectionManager::slotConnected);
  connect(tcpSocket, &QTcpSocket::disconnected, this, &MicrophoneConnectionManager::slotDisConnected);
  connect(requestTimer, &QTimer::timeout, this, &MicrophoneConnectionManager::Request);
  connect(reconnectTimer, &QTimer::timeout, this, &MicrophoneConnectionManager::Reconnect);
  connect(&webSocket, &QWebSocket::connected, this, &MicrophoneConnectionManager::onConnected);
  connect(&webSocket, &QWebSocket::disconnected, this, &MicrophoneConnectionManager::onDisconnected);
  connect(&webSocket, &QWebSocket::textMessageReceived, this,
          &MicrophoneConnectionManager::onTextMessageReceived);
  connect(&webSocket, &QWebSocket::stateChanged, this, &MicrophoneConnectionManager::onstateChanged);
  if (model == kZivu81) {
    usbCamera = new IfCamera(nullptr);
    connect(usbCamera, &IfCamera::coordinateReceived, this,
            &MicrophoneConnectionManager::onUSBSORN81CoordinateReceived);
    connect(usbCamera, &IfCamera::micCoordinateAnswered, this, &MicrophoneConnectionManager::onUSBAnswered);
  }

  if (model == kAtnd1061) {
    // The notices arrive on a multicast group that the device names; the
    // listener follows the connect and disconnect requests.
    auto *listener = new AtndMulticastListener(this);
    connect(this, &MicrophoneConnectionManager::connectMulticast, listener,
            [this, listener] { listener->join(multicastAddress, multicastPort, host); });
    connect(this, &MicrophoneConnectionManager::disconnectMulticast, listener, &AtndMulticastListener::leave);
    connect(listener, &AtndMulticastListener::message, this, &MicrophoneConnectionManager::receiveMulticastMessage);
    connect(listener, &AtndMulticastListener::failed, this, &MicrophoneConnectionManager::onMulticastFailMessage);
  }

  setDeviceType();
  reconnectTimer->start(5000);
}

MicrophoneConnectionManager::~MicrophoneConnectionManager() {
  // No signal may reach the half-destroyed object.
  webSocket.disconnect(this);
  tcpSocket->disconnect(this);
  webSocket.abort();
  delete usbCamera;
  stopMulticast();
}

int MicrophoneConnectionManager::startUSBMicTracking(int index) {
  deviceIndex = index;
  if (!usbCamera)
    return 0;
  usbAsking = true;
  return usbCamera->startMicCoordinate(deviceIndex);
}

void MicrophoneConnectionManager::stopUSBMicTracking() {
  // A worker let go never answers.
  usbAsking = false;
  if (usbCamera)
    usbCamera->stopMicCoordinate();
}

bool MicrophoneConnectionManager::isUSBMicTracking() const {
  return usbCamera && usbCamera->isMicCoordinateRunning();
}

void MicrophoneConnectionManager::setDeviceType() {
  qDebug() << "DeviceType : " << model << " , IP : " << host << " , Port : " << port;
  if (model != kNureva && model != kZivu81) {
    if (tcpSocket->state() == QAbstractSocket::UnconnectedState)
      tcpSocket->connectToHost(host, static_cast<quint16>(port));
    return;
  }
  webSocket.abort();
  QString address = QStringLiteral("ws://%1:%2").arg(host).arg(port);
  if (model == kZivu81 && usbCamera) {
    // The speakerphone is asked over USB on the worker's thread; its answer
    // decides (onUSBAnswered). One that does not answer, or answers wrong,
    // holds up nothing here.
    if (!usbAsking) {
      usbAsking = true;
      usbCamera->startMicCoordinate(deviceIndex);
    }
    return;
  }
  if (model == kZivu81)
    address += QStringLiteral("/remoteCtrl");
  if (webSocket.state() != QAbstractSocket::ConnectedState)
    webSocket.open(QUrl(address));
}

void MicrophoneConnectionManager::onUSBAnswered(bool supported) {
  usbAsking = false;
  if (supported) {
    connected = true;
    return;
  }
  // Without USB reports the speakerphone is reached at its address.
  if (webSocket.state() != QAbstractSocket::ConnectedState)
    webSocket.open(QUrl(QStringLiteral("ws://%1:%2/remoteCtrl").arg(host).arg(port)));
}

void MicrophoneConnectionManager::send(const QByteArray &bytes) {
  if (tcpSocket->state() == QAbstractSocket::ConnectedState)
    tcpSocket->write(bytes);
}

void MicrophoneConnectionManager::endAllChannels() {
  for (int c = 1; c <= kChannels; ++c)
    emit TriggerGoPreset(micIp, model, c, kEnd);
}

void MicrophoneConnectionManager::slotConnected() {
  qDebug() << "slotConnected";
  if (model == kTcc2) {
    requestTimer->start(1000);
    connected = true;
  } else if (isYamaha(model)) {
    send("devstatus runmode\n");
  } else if (model == kShure) {
    send("< GET MODEL >");
    connected = true;
  } else if (model == kBma360) {
    // Usable once the console login completes.
  } else if (model == kAtnd1061) {
    send("g_firmware_version O 0000 00 NC \r");
    connected = true;
  } else {
    connected = true;
  }
}

void MicrophoneConnectionManager::slotDisConnected() {
  qDebug() << "slotDisConnected";
  stopMulticast();
  requestTimer->stop();
  pendingLine.clear();
  if (holdReconnect)
    holdReconnect = false;
  else
    setDeviceType();
  connected = false;
  endAllChannels();
}

void MicrophoneConnectionManager::Request() {
  if (model == kTcc2) {
    send("{\"m\":{\"beam\":{\"azimuth\":null}}}\r\n");
    send("{\"m\":{\"in1\":{\"peak\":null}}}\r\n");
  } else if (model == kRmCg) {
    send("mtrstart RM:BeamDirection 1000\n");
    send("mtrstart RM:OutputPort 1000\n");
  } else if (model == kRmTt || model == kRmW) {
    send("mtrstart RM:OutputPort 1000\n");
  } else if (model == kRmCr) {
    send("mtrstart RM:InputPort 1000\n");
  } else if (model == kBma360) {
    send("BEAM * 30 1\r\n");
  } else if (model == kNureva) {
    if (webSocket.state() == QAbstractSocket::ConnectedState)
      webSocket.sendTextMessage(nurevaRequest(QStringLiteral("v1/devices/audioLocation")));
  }
}

void MicrophoneConnectionManager::Reconnect() {
  if (!connected && enable == 1)
    setDeviceType();
  if (!multicastActive && model == kAtnd1061)
    send("g_network O 0000 00 NC \r");
}

void MicrophoneConnectionManager::onConnected() {
  connected = true;
  if (model == kNureva) {
    qDebug() << "Nureva Connected";
    webSocket.sendTextMessage(nurevaRequest(QStringLiteral("v1/devices/info")));
    requestTimer->start(1000);
  } else if (model == kZivu81) {
    qDebug() << "ZIVU81 Connected";
    webSocket.sendTextMessage(compactJson(
        {{QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), QStringLiteral("name")}}},
         {QStringLiteral("method"), QStringLiteral("subscriber")}}));
  }
}

void MicrophoneConnectionManager::onDisconnected() {
  qDebug() << "Websocket Disconnected : " << webSocket.errorString();
  connected = false;
}

void MicrophoneConnectionManager::onstateChanged(QAbstractSocket::SocketState state) {
  qDebug() << "ZIVU81 onstateChanged : " << state;
}

// ---- channel state of single-channel and multi-channel devices

void MicrophoneConnectionManager::reportChannelState() {
  if (activeChannel == 0)
    return;
  const bool same = activeChannel == previousChannel;
  if (activeState == kStart) {
    if (previousState != kStart)
      emit TriggerGoPreset(micIp, model, activeChannel, kStart);
    else if (!same) {
      if (previousChannel != 0)
        emit TriggerGoPreset(micIp, model, previousChannel, kEnd);
      emit TriggerGoPreset(micIp, model, activeChannel, kStart);
    }
  } else if (activeState == kEnd) {
    if (same && previousState != kEnd)
      emit TriggerGoPreset(micIp, model, activeChannel, kEnd);
    else if (!same && previousState != kEnd && !previousState.isEmpty())
      emit TriggerGoPreset(micIp, model, previousChannel, kEnd);
  }
  previousChannel = activeChannel;
  previousState = activeState;
}

void MicrophoneConnectionManager::trackChannels(const QList<int> &levels) {
  for (int c = 1; c <= qMin(levels.size(), kChannels); ++c) {
    const QString state = levelState(levels.at(c - 1));
    channelStates[c - 1] = state;
    if (state != previousChannelStates.at(c - 1))
      emit TriggerGoPreset(micIp, model, c, state);
    previousChannelStates[c - 1] = state;
  }
}

// ---- TCP replies

void MicrophoneConnectionManager::slotReadyRead() {
  QByteArray bytes = tcpSocket->readAll();
  const int zero = bytes.indexOf('\0');
  if (zero >= 0)
    bytes.truncate(zero);
  const QString text = QString::fromLatin1(bytes);
  if (model == kShure)
    parseShure(text);
  else if (model == kTcc2 || isYamaha(model))
    parseLineDevice(text);
  else if (model == kBma360)
    parseBma360(text);
  else if (model == kAtnd1061)
    parseAtnd1061(text);
}

void MicrophoneConnectionManager::parseShure(const QString &text) {
  const QStringList pieces = text.split(QLatin1Char('<'));
  for (int i = 1; i < pieces.size(); ++i) {
    const QString &piece = pieces.at(i);
    if (piece.contains(QLatin1String("MODEL"))) {
      if (piece.contains(QLatin1String("MXA920"))) {
        send("< GET AUTO_COVERAGE >");
        send("< SET TALKER_POSITION_RATE 100 >");
        detectedShureModel = kShure920;
      } else {
        detectedShureModel = kShure;
      }
      send("< GET DEVICE_AUDIO_MUTE >");
    }
    if (piece.contains(QLatin1String("AUTO_COVERAGE"))) {
      endAllChannels();
      shureGateName = piece.mid(19, 2) == QLatin1String("ON")
                          ? QStringLiteral("AUTOMIX_GATE_OUT_CA")
                          : QStringLiteral("AUTOMIX_GATE_OUT_EXT_SIG");
    }
    if ((piece.contains(QLatin1String("AUTOMXR_GATE")) || piece.contains(shureGateName)) &&
        shureMuted != 1) {
      int channel = 1;
      if (detectedShureModel == kShure920)
        channel = number(piece.mid(5, 2));
      else if (detectedShureModel == kShure)
        channel = number(piece.mid(5, 1));
      const QString state = piece.contains(QLatin1String("ON"))    ? kStart
                            : piece.contains(QLatin1String("OFF")) ? kEnd
                                                                   : QString();
      if (channel >= 1 && channel <= kChannels)
        emit TriggerGoPreset(micIp, model, channel, state);
    }
    if (piece.contains(QLatin1String("TALKER_POSITIONS"))) {
      const QStringList fields = piece.split(QLatin1Char(' '));
      if (fields.size() > 7) {
        qDebug().noquote() << "TALKER_POSITIONS Coordinate : (" + fields.at(5) + "," + fields.at(6) +
                                  "," + fields.at(7) + ")";
        emit TriggerGoPTZ(micIp, number(fields.at(5)), number(fields.at(6)), number(fields.at(7)),
                          number(fields.at(4)), 1);
      }
    }
    if (piece.contains(QLatin1String("DEVICE_AUDIO_MUTE"))) {
      if (piece.mid(23, 2) == QLatin1String("ON")) {
        shureMuted = 1;
        endAllChannels();
      } else {
        shureMuted = 0;
      }
    }
  }
}

void MicrophoneConnectionManager::parseLineDevice(const QString &text) {
  if (text.contains(QLatin1String("OK devstatus runmode"))) {
    send("devinfo devicename\n");
    for (int n = 1; n <= kChannelSlots; ++n)
      send(QStringLiteral("event rm:getperipheralipaddress %1\n").arg(n).toLatin1());
    return;
  }
  if (text.contains(QLatin1String("OK devinfo devicename"))) {
    const QString expected =
        model == kRmW ? QStringLiteral("RM-WAP-8") : QString(model).remove(QStringLiteral("Yamaha "));
    if (text.contains(expected)) {
      requestTimer->start(10000);
      connected = true;
    } else {
      // Try again with the reconnect tick, not in a tight loop.
      holdReconnect = true;
      tcpSocket->abort();
      if (tcpSocket->state() == QAbstractSocket::UnconnectedState && holdReconnect)
        slotDisConnected();
    }
    return;
  }
  // Complete lines only; the unterminated tail waits for the next read.
  const QString separator = model == kTcc2 ? QStringLiteral("\r\n") : QStringLiteral("\n");
  QStringList lines = (pendingLine + text).split(separator);
  pendingLine = lines.takeLast();
  if (pendingLine.size() > kMaxPendingLine)
    pendingLine.clear();
  for (const QString &line : lines)
    if (!parseLine(line))
      return;
}

// One metering line of the TCC2 or a Yamaha; false ends the evaluation of
// the whole read (a peak before any azimuth, a Yamaha level of 0).
bool MicrophoneConnectionManager::parseLine(const QString &line) {
  const bool tcc2 = model == kTcc2;
  const QString direction = tcc2 ? QStringLiteral("azimuth") : QStringLiteral("BeamDirection raw");
  const QString levelKey = tcc2             ? QStringLiteral("peak")
                           : model == kRmCr ? QStringLiteral("InputPort")
                                            : QStringLiteral("OutputPort");
  if (line.contains(direction)) {
    if (tcc2) {
      const QString rest = stripFixed(line, 24, 3);
      if (rest.isEmpty())
        return true;
      azimuth = number(rest);
      activeChannel = azimuthChannel(azimuth, activeChannel);
    } else if (model == kRmCg) {
      const QString rest = stripFixed(line, 32, 6);
      if (!rest.isEmpty())
        activeChannel = azimuthChannel(number(rest, 16) * 2, activeChannel);
    }
    return true;
  }
  if (line.contains(levelKey)) {
    int level = 0;
    if (tcc2) {
      const QString rest = stripFixed(line, 20, 3);
      if (rest.isEmpty() || azimuth == 315)
        return false;
      level = number(rest);
    } else if (model == kRmCg || model == kRmTt) {
      if (model == kRmTt)
        activeChannel = 1;
      const int v = number(stripFixed(line, 31, 3), 16);
      if (v == 0)
        return false;
      level = v - 126;
    } else {
      const bool rmCr = model == kRmCr;
      const QStringList pieces = line.mid(rmCr ? 60 : 31).split(QLatin1Char(' '));
      QList<int> levels;
      for (const QString &piece : pieces) {
        const int v = number(piece, 16);
        if (rmCr && v > 0)
          levels << v - 126;
        else if (!rmCr && levels.size() < kChannels)
          levels << v - 126;
      }
      if (line.size() > (rmCr ? 60 : 31))
        trackChannels(levels);
      return true;
    }
    if (activeChannel == 0)
      return false;
    activeState = levelState(level);
    reportChannelState();
    return true;
  }
  if (line.contains(QLatin1String("OK event rm:getperipheralipaddress"))) {
    const int first = line.indexOf(QLatin1Char('"'));
    const int last = line.lastIndexOf(QLatin1Char('"'));
    if (first < 0 || last <= first)
      return true;
    const QStringList parts = line.mid(first + 1, last - first - 1).split(QLatin1Char(':'));
    const int n = parts.size() > 1 ? number(parts.at(0)) : 0;
    if (n >= 1 && n <= kChannelSlots)
      peripheralAddresses[n - 1] = parts.at(1);
  }
  return true;
}

void MicrophoneConnectionManager::parseBma360(const QString &text) {
  if (!connected) {
    if (text.contains(QLatin1String("Username:"))) {
      send((bmaConsoleLogin().user + QStringLiteral("\r\n")).toLatin1());
    } else if (text.contains(QLatin1String("Password:"))) {
      send((bmaConsoleLogin().password + QStringLiteral("\r\n")).toLatin1());
    } else if (text.contains(QLatin1String("=> ")) && !text.contains(QLatin1String("=> B"))) {
      send("BOX * UNIT MODEL \r\n");
      connected = true;
    }
    return;
  }
  const QStringList pieces = QString(text).remove(QStringLiteral("\r\n")).split(QStringLiteral("=> "));
  for (const QString &piece : pieces) {
    if (piece.contains(kBmaUnitAnswer)) {
      for (int n = 1; n <= 10; ++n)
        send(QStringLiteral("EP BMA360 1%1 LEVEL LABEL\r\n").arg(n, 2, 10, QLatin1Char('0')).toLatin1());
    } else if (piece.contains(QLatin1String("EP BMA360 110 LEVEL LABEL"))) {
      send("EP BMA_360_128V_1_01 LEVEL MUTE\r\n");
    } else if (piece.contains(QLatin1String("EP BMA_360_128V_1_01 LEVEL MUTE 0"))) {
      send("BEAM * 30 1\r\n");
      requestTimer->start(30000);
    } else if (piece.contains(QLatin1String("BEAMREPORT ")) && piece.size() >= 36) {
      const QStringList fields = piece.split(QLatin1Char(' '));
      if (fields.size() != 9 || fields.at(6).size() < 12)
        continue;
      for (int c = 1; c <= kChannels; ++c)
        emit TriggerGoPreset(micIp, model, c, fields.at(6).at(12 - c) == QLatin1Char('1') ? kStart : kEnd);
    }
  }
}

void MicrophoneConnectionManager::parseAtnd1061(const QString &text) {
  const QStringList pieces = text.split(QStringLiteral(" \r"));
  for (int i = 0; i < pieces.size(); ++i) {
    const QString &piece = pieces.at(i);
    qDebug() << "ATND1061 Read:" << i << piece;
    if (piece.contains(QLatin1String("g_firmware_version"))) {
      send("g_network O 0000 00 NC \r");
    } else if (piece.contains(QLatin1String("g_network"))) {
      const QStringList fields = piece.split(QLatin1Char(' '));
      if (fields.size() < 5)
        continue;
      const QStringList elements = fields.at(4).split(QLatin1Char(','));
      if (elements.size() < 11)
        continue;
      const QHostAddress group(elements.at(9));
      const int groupPort = number(elements.at(10));
      // Only a real multicast group and port; anything else is a bad reply.
      if (!group.isMulticast() || groupPort < 1 || groupPort > 65535)
        continue;
      multicastAddress = elements.at(9);
      multicastPort = groupPort;
      if (!multicastActive)
        startMulticast();
    }
  }
}

// ---- the ATND1061 camera-control notices

void MicrophoneConnectionManager::startMulticast() {
  multicastCamera = 0;
  multicastQuietCount = 0;
  qDebug().noquote() << "ATND1061 connect to MultiCast: " + multicastAddress + ":" +
                            QString::number(multicastPort);
  multicastThread = new QThread;
  multicastThread->start();
  multicastActive = true;
  emit connectMulticast();
}

void MicrophoneConnectionManager::stopMulticast() {
  if (!multicastActive)
    return;
  emit disconnectMulticast();
  multicastThread->quit();
  multicastThread->wait();
  delete multicastThread;
  multicastThread = nullptr;
  multicastActive = false;
}

void MicrophoneConnectionManager::onMulticastFailMessage(QString message) {
  qDebug() << "onMulticastFailMessage " << message;
  stopMulticast();
}

void MicrophoneConnectionManager::receiveMulticastMessage(QString text) {
  for (const QString &piece : text.split(QStringLiteral(" \r"))) {
    if (piece.isEmpty())
      return;
    if (!piece.contains(QLatin1String("MD camera_control_notice")))
      continue;
    const QStringList fields = piece.split(QLatin1Char(' '));
    if (fields.size() < 6)
      continue;
    const QStringList e = fields.at(5).split(QLatin1Char(','));
    if (e.size() != 5)
      continue;
    const int on = number(e.at(0));
    const int zud = number(e.at(4));
    qDebug().noquote() << "receiveMulticastMessage on:" << on << ", cn:" << e.at(1) << ", angel:" << e.at(2)
                       << ", rotation:" << e.at(3) << ", zud:" << zud << ", P_zud:" << multicastCamera;
    if (on == 1 && zud >= 1 && zud <= kChannels) {
      if (multicastCamera != zud) {
        if (multicastCamera != 0)
          emit TriggerGoPreset(micIp, model, multicastCamera, kEnd);
        emit TriggerGoPreset(micIp, model, zud, kStart);
        multicastCamera = zud;
      }
      multicastQuietCount = 0;
    } else if (multicastCamera != 0) {
      if (multicastQuietCount < 2) {
        ++multicastQuietCount;
      } else {
        emit TriggerGoPreset(micIp, model, multicastCamera, kEnd);
        multicastCamera = 0;
        multicastQuietCount = 0;
      }
    }
  }
}

// ---- speakerphone and microphone bar over WebSocket and USB

void MicrophoneConnectionManager::decodeZivuReport(const QByteArray &report) {
  int best = 0;
  int bestLevel = 0;
  int pos[4][4] = {}; // x, y, z, camera
  const QJsonObject root = QJsonDocument::fromJson(report).object();
  for (int i = 0; i < 4; ++i) {
    const QJsonObject mic =
        QJsonDocument::fromJson(root.value(QStringLiteral("spkphone%1").arg(i)).toString().toUtf8()).object();
    pos[i][0] = integerMember(mic, "x");
    pos[i][1] = integerMember(mic, "y");
    pos[i][2] = integerMember(mic, "z");
    pos[i][3] = integerMember(mic, "zud");
    const bool heard = pos[i][0] != 0 || pos[i][1] != 0 || pos[i][2] != 0;
    const int level = heard ? integerMember(mic, "vollv") : -200;
    if (i == 0 || level > bestLevel) {
      best = i;
      bestLevel = level;
    }
  }
  qDebug().noquote() << QStringLiteral("(%1,%2,%3) %4").arg(pos[best][0]).arg(pos[best][1]).arg(pos[best][2]).arg(pos[best][3]);
  if (dualCamera != 0)
    emit TriggerGoPTZMultiCamera(micIp, pos[best][0], pos[best][1], pos[best][2], 1, best + 1, pos[best][3]);
  else
    emit TriggerGoPTZ(micIp, pos[best][0], pos[best][1], pos[best][2], 1, best + 1);
}

void MicrophoneConnectionManager::onTextMessageReceived(QString message) {
  if (model == kZivu81) {
    qDebug() << "ZIVU81 onTextMessageReceived : " << message;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
      return;
    const QString value = doc.object().value(QStringLiteral("value")).toString();
    if (message.contains(QLatin1String("ado_3d_tracking_en"))) {
      const int n = number(value);
      qDebug() << "ThreeDAdoTrackEn : " << n;
      emit ThreeDAudioTracking(n);
      enable = n;
      return;
    }
    if (enable == 0)
      return;
    if (message.contains(QLatin1String("stop"))) {
      emit VoiceStop();
      return;
    }
    QJsonParseError reportError;
    QJsonDocument::fromJson(value.toUtf8(), &reportError);
    if (reportError.error == QJsonParseError::NoError)
      decodeZivuReport(value.toUtf8());
  } else if (model == kNureva) {
    qDebug() << "Nureva onTextMessageReceived : " << message;
    const QJsonObject reply = QJsonDocument::fromJson(message.toUtf8()).object();
    if (!reply.value(QStringLiteral("request")).toString().contains(QLatin1String("audioLocation")))
      return;
    const QJsonObject body = reply.value(QStringLiteral("body")).toObject();
    const int a = integerMember(body, "azimuth");
    int channel = a < -70 ? 0 : qMin(static_cast<int>((a + 70) / 17.5 + 1.0), kChannels);
    activeChannel = channel;
    if (channel == 0)
      return;
    activeState = body.value(QStringLiteral("powerLevel")).toDouble(0.0) > 50.0 ? kStart : kEnd;
    reportChannelState();
  }
}

void MicrophoneConnectionManager::onUSBSORN81CoordinateReceived(QString text) {
  if (text.contains(QLatin1String("spkphone")) && !text.contains(QLatin1String("stop")))
    qDebug() << "onUSBSORN81CoordinateReceived " << text;
  const QJsonObject wrapped =
      QJsonDocument::fromJson(QStringLiteral("{\"value\":%1").arg(text).toUtf8()).object();
  const QByteArray report = wrapped.value(QStringLiteral("value")).toString().toUtf8();
  if (enable == 0)
    return;
  if (text.contains(QLatin1String("stop"))) {
    emit VoiceStop();
    return;
  }
  QJsonParseError error;
  QJsonDocument::fromJson(report, &error);
  if (error.error == QJsonParseError::NoError)
    decodeZivuReport(report);
}
