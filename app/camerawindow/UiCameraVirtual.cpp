// The virtual camera fed from a network camera and the window's stream
// slots. A network slot only tests the camera's address: the master camera's
// virtual-camera path then carries the stream (the RTSP assistant pulls it
// for the virtual-camera service), so the window runs no pull of its own.
#include <QDebug>
#include <QHostAddress>
#include <QUrl>

#include "IfRemoteStream.h"
#include "IfStream.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiCMSManager.h"
#include "UiCamera.h"

namespace {

UVCZud *masterDevice() {
  return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
}

QString forLog(const QString &url) { return QUrl(url).toString(QUrl::RemoveUserInfo); }

} // namespace

QString UiCamera::parseStreamHost(const QString &url) {
  const QStringList parts = url.split(QLatin1Char('/'));
  if (parts.value(0).isEmpty()) {
    qDebug("vdevice : get no rtspUrl.");
    return QString();
  }
  const QString host = parts.value(2);
  QHostAddress address;
  if (!host.isEmpty() && address.setAddress(host)) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
      qDebug("vuriQuic : Valid IPv4 address.");
      return host;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
      qDebug("vuriQuic : Valid IPv6 addr.");
      return host;
    }
  }
  qDebug("vuriQuic : Unknown or invalid addr.");
  return QString();
}

int UiCamera::startVirtualCamera(const QString &url, bool enable) {
  streamUrls[0] = url;
  if (!url.isEmpty() && enable) {
    startZAV2(false, 0);
    if (cameraViewOn) {
      if (masterStream)
        masterStream->stopPreview();
      endWideStream();
    }
    openStreamSlot(1, 0);
    const int result = setVirtualStreams(true, false);
    if (result != 0) {
      qWarning().noquote() << "virtual camera: cannot open" << forLog(url) << ":" << result;
      // A start that failed leaves no virtual stream behind: the mode query
      // must not report one, and the next start must not find a stale slot.
      virtualStreamMode = false;
      closeStreamSlots(1);
      previewStarted = false;
      noVideo = true;
      return result;
    }
    if (cmsManager) {
      // One connection however often the virtual camera starts.
      connect(this, &UiCamera::sendVideoFrame, cmsManager, &UiCMSManager::onSendVideoFrame,
              Qt::UniqueConnection);
      mgrVideoConnected = true;
    }
    previewStarted = true;
    noVideo = false;
    return 0;
  }
  if (url == QLatin1String("ZIVU81")) {
    stopVirtualSpeaker();
    return 0;
  }

  setVirtualStreams(false, false);
  closeStreamSlots(1);
  if (cmsManager)
    connectFrameSignal(false);
  if (cameraViewOn) {
    if (masterStream && masterStream->startPreview(0, 0, -1) == -1) {
      previewStarted = false;
      noVideo = true;
    } else {
      previewStarted = true;
      noVideo = false;
    }
  }
  if (url.isEmpty())
    stopVirtualSpeaker();
  return 0;
}

int UiCamera::openStreamSlot(int remote, int tag) {
  int index = 0;
  for (const PreviewChannel &channel : qAsConst(channelList))
    index += (channel.remote == (remote != 0)) ? 1 : 0;
  if (index >= UVCZudManager::MaxDevices) {
    qWarning("no free %s stream slot", remote ? "network" : "USB");
    return -1;
  }
  QString id;
  if (remote) {
    if (!remoteStreams[index]) {
      remoteStreams[index] = new IfRemoteStream(&UiCamera::videoCallback, index, tag);
      remoteStreams[index]->moveToThread(remoteStreams[index]);
    }
  } else if (!streams[index]) {
    streams[index] = new IfStream(&UiCamera::videoCallback, index, channelList.size());
    if (index < deviceList.size()) {
      qDebug().noquote() << "UVC_ZUD" << deviceList[index].uniqueId << deviceList[index].deviceName;
      streams[index]->setDevice(deviceList[index].uniqueId, index, channelList.size());
    }
    id = streams[index]->getCurDeviceSN();
  }
  channelList.append(PreviewChannel{index, remote != 0, id});
  return index;
}

int UiCamera::setVirtualStreams(bool on, bool deferStart) {
  virtualStreamMode = on;
  UVCZud *master = masterDevice();
  if (!on) {
    for (IfRemoteStream *stream : remoteStreams) {
      if (!stream || !master)
        continue;
      master->setMacRazozaStatus(MacStatus_None);
      master->stopVirtualStream();
      master->sendSdSequence({});
      master->sendSdLaytout(0);
      master->sendSdEnable(false);
    }
    return 0;
  }
  if (deferStart)
    return 0;
  int result = 0;
  for (int i = 0; i < UVCZudManager::MaxDevices; ++i) {
    if (!remoteStreams[i] || streamUrls[i].isEmpty())
      continue;
    const int tested = remoteStreams[i]->testStream(streamUrls[i]);
    result = tested;
    if (tested != 0 || !master)
      continue;
    master->setMacRazozaStatus(MacStatus_VirtualStream);
    master->sendSdEnable(true);
    master->sendSdLaytout(0);
    master->sendSdSequence({streamUrls[i]});
    master->startVirtualStream();
  }
  return result;
}

void UiCamera::closeStreamSlots(int remote) {
  for (int i = 0; i < channelList.size();) {
    const PreviewChannel channel = channelList.at(i);
    if (remote != -1 && channel.remote != (remote != 0)) {
      ++i;
      continue;
    }
    const int index = channel.deviceIndex;
    if (index >= 0 && index < UVCZudManager::MaxDevices) {
      if (channel.remote && remoteStreams[index]) {
        remoteStreams[index]->stopStream();
        delete remoteStreams[index];
        remoteStreams[index] = nullptr;
      } else if (!channel.remote && streams[index]) {
        streams[index]->stopPreview();
        delete streams[index];
        streams[index] = nullptr;
      }
    }
    channelList.removeAt(i);
  }
}
