// The virtual speaker and microphone of the network speakerphone: what the
// computer plays into the virtual speaker goes over the QUIC link to the
// speakerphone, and the speakerphone's microphone comes back into the
// virtual microphone. The play-through of the virtual audio path runs beside
// it unless a screen share already holds it.
#include <QDeadlineTimer>
#include <QDebug>

#include <cstdio>

#include "IfStream.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiCamera.h"
#include "XPCWrapper.h"
#include "vuriQUIC.h"

namespace {

UVCZud *masterDevice() {
  return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
}

// Where the speakerphone's QUIC endpoint listens and the trust its
// certificate is checked against (PEM; empty = the system's trust).
const QString kSettingsFile = QStringLiteral("voda_setting_info");
const QString kSettingsGroup = QStringLiteral("SETTING");
const QString kQuicPortKey = QStringLiteral("vMicQuicPort");
const QString kQuicTrustKey = QStringLiteral("vMicQuicTrust");
constexpr int kDefaultQuicPort = 4433;

// How long a restart waits for the previous link to end before it gives up
// and leaves the restart to the link's own retry.
constexpr int kLinkStopWaitMs = 15000;

} // namespace

void UiCamera::connectVirtualSpeaker() {
  // The client emits the microphone audio from its own ticks, which live on
  // this thread; the handler touches only a temporary bridge.
  connect(
      quicClient, &vuriQUIC::updateVMicRawData, this,
      [](QByteArray bytes) {
        if (bytes.isEmpty())
          return;
        XPCWrapperBridge bridge;
        bridge.SendMicrophoneData(bytes.constData(), int32_t(bytes.size()));
      },
      Qt::DirectConnection);
  connect(this, &UiCamera::startVirtualSpeaker, this, [this] {
    if (!virtualDeviceUrl.isEmpty())
      onstartVirtualSpeaker();
    else
      qInfo("vuriQuic : skip startVirtualSpeaker() : empty virtual stream url.");
  });
  // Emitted on the client's thread: reaches this window queued.
  connect(quicClient, &vuriQUIC::retryConn, this, [this] {
    if (quicClient->isWebUIVirtualDeviceRunning() && !virtualDeviceUrl.isEmpty())
      onstartVirtualSpeaker();
    else
      qInfo("vuriQuic : skip retryConn() : virtual stream already stopped.");
  });
}

int UiCamera::startVirtualDevice(const QString &url, bool enable) {
  virtualDeviceUrl = url;
  if (!url.isEmpty() && enable) {
    qInfo("vuriQuic : emit startVirtualSpeaker()");
    qInfo("updatWebUiVDStus = true .");
    quicClient->setWebUIVirtualDeviceRunning(true);
    emit startWASAPI(true);
    emit startVirtualSpeaker();
    return 0;
  }
  emit startWASAPI(false);
  qInfo("vuriQuic : WebUI : stop virtual speaker !");
  quicClient->setWebUIVirtualDeviceRunning(false);
  quicClient->setClientSenderStatus(false);
  virtualDeviceUrl.clear();
  // The play-through stays: only the virtual camera's stop ends it.
  return 0;
}

void UiCamera::stopVirtualSpeaker() {
  qInfo("vuriQuic : WebUI : stop virtual speaker !");
  emit startWASAPI(false);
  quicClient->setWebUIVirtualDeviceRunning(false);
  quicClient->setClientSenderStatus(false);
  virtualDeviceUrl.clear();
  if (getVuriShareState() != QLatin1String("CONNECTED")) {
    if (UVCZud *master = masterDevice())
      master->stopAudioPlayThrough();
  }
}

void UiCamera::onstartVirtualSpeaker() {
  if (quicClient->isRunning()) {
    qInfo("vuriQUIC still running, waiting for it to finish...");
    quicClient->setWebUIVirtualDeviceRunning(false);
    quicClient->setClientSenderStatus(false);
    quicClient->quit();
    // The client's ticks that would close the link run on this thread, which
    // waits here, so close it from here; the link may only just be coming
    // up, hence the repeats. A link that will not end within the bound is
    // left to its own retry instead of freezing the window.
    const QDeadlineTimer deadline(kLinkStopWaitMs);
    while (!quicClient->wait(100)) {
      if (deadline.hasExpired()) {
        qWarning("vuriQUIC thread did not finish, the restart is left to its retry.");
        quicClient->setWebUIVirtualDeviceRunning(true);
        return;
      }
      quicClient->shutdownQuic();
    }
    qInfo("vuriQUIC thread finished, can restart now.");
  }
  quicClient->host.clear();
  qInfo("vuriQuic : WebUI : parser IP address.");
  const QString host = parseStreamHost(virtualDeviceUrl);
  if (host.isEmpty()) {
    qWarning("vuriQuic : WebUI : error IP address.");
    return;
  }
  if (getVuriShareState() != QLatin1String("CONNECTED")) {
    if (UVCZud *master = masterDevice())
      master->startAudioPlayThrough();
  }
  std::printf("%s - msquic start\n", "onstartVirtualSpeaker");
  std::fflush(stdout);
  const int port =
      iniSettings.value(kSettingsFile, kSettingsGroup, kQuicPortKey, kDefaultQuicPort).toInt();
  quicClient->port = quint16(port > 0 && port <= 65535 ? port : kDefaultQuicPort);
  quicClient->trustFile = iniSettings.value(kSettingsFile, kSettingsGroup, kQuicTrustKey).toString();
  quicClient->host = host;
  quicClient->setWebUIVirtualDeviceRunning(true);
  quicClient->setClientSenderStatus(true);
  qInfo().noquote() << "vuriQuic : WebUI : set ip address success : " + host;
  qInfo("vuriQuic : WebUI : start virtual speaker !");
  qInfo("vuriQuic : QuicServerClient->start().");
  quicClient->start(QThread::InheritPriority);
  qInfo("vuriQuic : QuicServerClient->start()..");
}

void UiCamera::stopMSQuic() {
  std::printf("stopMSQuic\n");
  std::fflush(stdout);
  if (UVCZud *master = masterDevice())
    master->stopAudioPlayThrough();
  quicClient->shutdownQuic();
}

void UiCamera::onStart2rdStreaming() {
  // Again on the wide stream's own camera, wherever the list has it now.
  if (secondStream && wideIndex != -1 && wideStream)
    wideStream->start(wideIndex);
}
