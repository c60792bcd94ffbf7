// The camera window's picture modes: keystone correction, the smart
// gallery, the SD composition and the dual-camera mode. The three exclude
// each other: every start stops the dual-camera mode as it begins (a start
// that ends without beginning leaves it running), and every stop resumes it
// for the ZIVU81 speakerphones whose dual-camera switch is on.
#include <QComboBox>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "DeviceWork.h"
#include "FrameEncoder.h"
#include "GLWidget.h"
#include "IfCamera.h"
#include "IfStream.h"
#include "MacAppService.h"
#include "PTZLink.h"
#include "StreamCredentials.h"
#include "UVCZud.h"
#include "UiCMSManager.h"
#include "UiCamera.h"
#include "UiCameraForm.h"
#include "ZudAgent.h"

namespace {

constexpr int kOptionWaitMs = 200;
const QString kKeystonePosition = QStringLiteral("sys_keystone_position");
const QString kKeystoneMode = QStringLiteral("sys_keystone_en");
const QString kGalleryEnable = QStringLiteral("sm_gallery_en");
const QString kGalleryMode = QStringLiteral("sys_sg_mode");
// The camera's gallery and keystone correction, as device work names the
// activities their switches start and end.
const QString kGalleryActivity = QStringLiteral("gallery");
const QString kKeystoneActivity = QStringLiteral("keystone");
const QString kDualSpeakerphone = QStringLiteral("ZIVU81");

UVCZud *zudAt(int index) { return UVCZudManager::getInstance()->getUVCZudInstance(index); }
UVCZud *masterZud() { return zudAt(UVCZudManager::MasterIndex); }

void setMasterStatus(int status) {
  if (UVCZud *master = masterZud())
    master->setMacRazozaStatus(status);
}

bool cameraExtensionEra() { return MacAppService::getInstance()->isOSVersionAtLeast(13, 0, 0); }

QString withoutQuotesAndSpaces(QString text) {
  return text.remove(QLatin1Char('"')).remove(QLatin1Char(' '));
}

// A camera's stored polygon as the program shows it: the default one when
// the camera holds none.
QString storedPolygon(const QString &read) {
  const QString text = withoutQuotesAndSpaces(read);
  return text.isEmpty() ? QLatin1String(UiCamera::DEFAULT_ZEZ_VERTICES) : text;
}

// Vertex text ("x,y;" per point) as vertex JSON, empty unless it has four
// points; `points` gets every point.
QString verticesJson(const QString &vertices, QList<QPoint> *points) {
  QJsonArray objects;
  for (const QString &part : vertices.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QStringList xy = part.split(QLatin1Char(','));
    const int x = xy.value(0).toInt();
    const int y = xy.value(1).toInt();
    if (points)
      *points << QPoint(x, y);
    objects.append(QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
  }
  if (objects.size() != 4)
    return QString();
  return QString::fromUtf8(
      QJsonDocument(QJsonObject{{QStringLiteral("Vertices"), objects}}).toJson(QJsonDocument::Indented));
}

// Vertex JSON as vertex text; `points` gets every point.
QString verticesText(const QString &json, QList<QPoint> *points) {
  QString text;
  const QJsonArray array = QJsonDocument::fromJson(json.toUtf8()).object().value(QLatin1String("Vertices")).toArray();
  for (const QJsonValue &value : array) {
    const QJsonObject point = value.toObject();
    const int x = point.value(QLatin1String("x")).toInt();
    const int y = point.value(QLatin1String("y")).toInt();
    if (points)
      *points << QPoint(x, y);
    text += QStringLiteral("%1,%2;").arg(x).arg(y);
  }
  return text;
}

} // namespace

GLWidget *UiCamera::previewWidget() const { return ui ? ui->widgetLive : nullptr; }

void UiCamera::ensureChannel(int index) {
  for (const PreviewChannel &channel : channelList)
    if (channel.deviceIndex == index)
      return;
  channelList.append(PreviewChannel{index, false, deviceList.value(index).serialNumber});
}

int UiCamera::modeCamera(const QString &serial) {
  const int index = findCameraBySerial(serial);
  if (index >= 0 && index < UVCZudManager::MaxDevices && camera)
    return index;
  // A start that names no camera still ends the dual-camera mode, as every
  // single-camera mode's start does.
  startZAV2(false, 0);
  return -1;
}

void UiCamera::endModeCapture(const QString &serial) {
  // No stream 0 runs: the stop ends the camera's streams as it always did.
  if (!remoteAccess) {
    startVideo(serial, 0, false, 0, 0, 0);
    return;
  }
  const int index = findCameraBySerial(serial);
  if (index < 0 || index >= UVCZudManager::MaxDevices || !streams[index])
    return;
  const QString id = deviceList[index].uniqueId;
  const bool streamZero = mainStreamCamera.uniqueId == id;
  const bool viewed = cameraViewOn && currentDevice.uniqueId == id;
  if (streamZero || viewed) {
    // The mode's own capture replaced the camera's; the stream that still
    // takes its pictures gets the camera's capture back.
    streams[index]->startPreview(0, 0, -1);
    return;
  }
  streams[index]->stopPreview();
  if (currentStreamIndex == index)
    currentStreamIndex = findCameraBySerial(mainStreamCamera.serialNumber);
}

void UiCamera::resumeZav2() {
  // Each speakerphone's switch is read on its worker; the mode comes back,
  // once for each switch that is on, when all have answered.
  struct Pending {
    int left = 0;
    int switchedOn = 0;
  };
  auto pending = std::make_shared<Pending>();
  const int switches = zav2Switches;
  const auto finish = [this, pending, switches] {
    if (--pending->left > 0 || switches != zav2Switches)
      return;
    for (int i = 0; i < pending->switchedOn; ++i)
      startZAV2(true, 1);
  };
  QList<std::pair<int, QString>> speakerphones;
  for (int i = 0; i < deviceList.size(); ++i)
    if (deviceList[i].deviceName == kDualSpeakerphone)
      speakerphones << std::make_pair(i, deviceList[i].uniqueId);
  pending->left = speakerphones.size();
  for (const auto &[index, uniqueId] : speakerphones) {
    // The read makes the speakerphone current unless a preview runs, as
    // every option read of a camera does.
    if (!previewStarted)
      setCurrentCamera(index);
    const bool posted = devicework::run(
        uniqueId, this,
        [facade = cameraOwner, index = index](UVCZud *) {
          int value = 0;
          return facade->getUSBCmd(QStringLiteral("HIDO"), QStringLiteral("sys_dual_zud_en"), &value, index) == 0 &&
                 value == 1;
        },
        [pending, finish](bool on) {
          if (on)
            ++pending->switchedOn;
          finish();
        });
    if (!posted)
      finish();
  }
}

void UiCamera::onVirtualCameraFrame(const QByteArray &picture) {
  if (!compositeVideo || picture.size() != GLWidget::ModeFrameBytes)
    return;
  if (modeJpeg.size() < picture.size())
    modeJpeg.resize(picture.size());
  int length = 0;
  auto *jpeg = reinterpret_cast<unsigned char *>(modeJpeg.data());
  if (encodeJpeg(reinterpret_cast<const unsigned char *>(picture.constData()), &length, GLWidget::ModeWidth,
                 GLWidget::ModeHeight, GLWidget::ModeWidth * 4, jpeg, modeJpeg.size()) != 0)
    return;
  emit sendVideoFrame(jpeg, length, GLWidget::ModeWidth, GLWidget::ModeHeight, 0, QString());
}

// ---- keystone correction -----------------------------------------------------

QString UiCamera::applyZEZVertices(const QString &vertices, bool fromText) {
  QList<QPoint> points;
  QString result;
  if (fromText) {
    result = verticesJson(vertices, &points);
    for (int i = 0; i < points.size(); ++i)
      qDebug() << "Data" << i << ": x=" << points[i].x() << "y=" << points[i].y();
    zezVertexText = vertices;
    qDebug() << "dataJsonObj" << result;
  } else {
    result = verticesText(vertices, &points);
    for (int i = 0; i < points.size(); ++i)
      qDebug() << "Data" << i << ": x=" << points[i].x() << "y=" << points[i].y();
    zezVertexText = result;
  }
  if (GLWidget *widget = previewWidget())
    widget->setZezVertices(points, zezMode == 2);
  return result;
}

void UiCamera::stopZEZ(const QString &serial) {
  printf("[%s] enable: %d\n", "startZEZ", 0);
  fflush(stdout);
  // The stop acts on the mode's own camera: the web's current camera may
  // have changed since the start, and a stop after a list change names none.
  const QString own = zezMode != 0 && !keystoneCamera.isEmpty() ? keystoneCamera : serial;
  ++zezSwitches;
  setMasterStatus(MacStatus_None);
  const int index = findCameraBySerial(own);
  if (index >= 0 && index < UVCZudManager::MaxDevices && streams[index])
    streams[index]->stopZEZStream();
  if (GLWidget *widget = previewWidget())
    widget->setZezTimerRunning(false);
  startZEZVideo(QString(), false);
  if (GLWidget *widget = previewWidget())
    widget->setZezVertices(QList<QPoint>(), false);
  zezMode = 0;
  keystoneCamera.clear();
  endModeCapture(own);
  resumeZav2();
}

void UiCamera::startZEZ(const QString &serial, std::function<void(const QString &)> done) {
  printf("[%s] enable: %d\n", "startZEZ", 1);
  fflush(stdout);
  const int index = modeCamera(serial);
  if (index < 0) {
    done(QString());
    return;
  }
  const int switches = ++zezSwitches;
  const QString uniqueId = deviceList[index].uniqueId;
  struct Read {
    int keystoneMode = 0;
    QString corners;
  };
  // The camera's HID interface is opened again before its keystone values
  // are read; both on its worker. Nothing of the mode is set before they
  // come: a start that the camera refuses, or that its leaving or a stop
  // ends first, leaves the dual-camera mode and the master's status as they
  // were.
  const bool posted = devicework::run(
      uniqueId, this,
      [facade = cameraOwner, index](UVCZud *zud) {
        Read read;
        if (!zud)
          return read;
        zud->reOpentHid(0);
        if (facade->getOptionIntCmd(kKeystoneMode, &read.keystoneMode, false, index) != 0)
          read.keystoneMode = 0;
        facade->getOptionStrCmd(kKeystonePosition, &read.corners, false, index, QString());
        return read;
      },
      [this, serial, uniqueId, switches, done](const Read &read) {
        // The camera may have left or moved in the list meanwhile.
        const int now = stillListed(serial, uniqueId);
        if (now < 0 || switches != zezSwitches) {
          done(QString());
          return;
        }
        done(beginZEZ(serial, now, read.keystoneMode, read.corners));
      });
  if (!posted)
    done(QString());
}

QString UiCamera::beginZEZ(const QString &serial, int index, int keystoneMode, QString corners) {
  // The mode begins: the dual-camera layout gives way, and the master shows
  // keystone pictures.
  startZAV2(false, 0);
  setMasterStatus(MacStatus_KeystoneCorrection);
  corners = storedPolygon(corners);
  zezMode = keystoneMode != 0 ? 2 : 1;
  keystoneCamera = serial;
  const QString json = applyZEZVertices(corners, true);

  if (currentStreamIndex != -1 && streams[currentStreamIndex])
    streams[currentStreamIndex]->stopZEZStream();
  ensureChannel(index);
  if (streamFor(index)->startZEZStream(GLWidget::ModeWidth, GLWidget::ModeHeight) >= 0) {
    previewStarted = true;
    currentStreamIndex = index;
    if (GLWidget *widget = previewWidget())
      widget->setZezTimerRunning(true);
  }
  return QStringLiteral("%1,%2,%3").arg(serial).arg(keystoneMode).arg(json);
}

bool UiCamera::startZEZVideo(const QString &mode, bool on) {
  printf("[%s] enable: %d\n", "startZEZVideo", on ? 1 : 0);
  fflush(stdout);
  UVCZud *master = masterZud();
  if (!on) {
    if (master)
      master->stopVirtualStream();
    // The status the video's start set goes back to what it was, unless
    // keystone correction itself runs (it set that status too) or another
    // mode has set its own meanwhile.
    const int prior = std::exchange(zezVideoPriorStatus, -1);
    if (master && prior >= 0 && keystoneCamera.isEmpty() &&
        master->getMacRazozaStatus() == MacStatus_KeystoneCorrection)
      master->setMacRazozaStatus(prior);
    zezMode = savedZezMode;
    compositeVideo = false;
    return true;
  }
  if (master && zezVideoPriorStatus < 0)
    zezVideoPriorStatus = master->getMacRazozaStatus();
  savedZezMode = zezMode;
  if (zezMode != 0)
    zezMode = mode == QLatin1String("auto") ? 2 : 1;
  compositeVideo = true;
  const QString json = applyZEZVertices(zezVertexText, true);
  if (currentStreamIndex >= 0 && currentStreamIndex < deviceList.size()) {
    const DeviceInfo &device = deviceList[currentStreamIndex];
    printf("[%s] (%d), sn: %s, uniqueId: %s, name: %s\n", "startZEZVideo", currentStreamIndex,
           qPrintable(device.serialNumber), qPrintable(device.uniqueId), qPrintable(device.deviceName));
    fflush(stdout);
  }
  setMasterStatus(MacStatus_KeystoneCorrection);
  if (master)
    master->startVirtualStream();
  // The corrected pictures reach the agent's stream through the executor.
  if (cmsManager)
    connectFrameSignal(true);
  return !json.isEmpty();
}

int UiCamera::stillListed(const QString &serial, const QString &uniqueId) const {
  const int now = findCameraBySerial(serial);
  return now >= 0 && now < UVCZudManager::MaxDevices && deviceList[now].uniqueId == uniqueId ? now : -1;
}

void UiCamera::setZEZOption(const QString &serial, const QString &option, const QString &action, QString value,
                            std::function<void(bool)> done) {
  const int index = findCameraBySerial(serial);
  if (index < 0 || index >= UVCZudManager::MaxDevices || !camera) {
    done(false);
    return;
  }
  const QString uniqueId = deviceList[index].uniqueId;
  std::function<bool(UVCZud *)> write;
  std::function<void(const QString &)> shown;
  if (option == kKeystonePosition) {
    // Vertex JSON without a vertex is refused, so an unreadable polygon is
    // neither reported as applied nor replaces the polygon shown or the
    // camera's stored one.
    if (verticesText(value, nullptr).isEmpty()) {
      done(false);
      return;
    }
    ++zezSettings;
    value = applyZEZVertices(value, false);
    if (action != QLatin1String("save")) {
      done(true);
      return;
    }
    write = [facade = cameraOwner, index, value](UVCZud *zud) {
      if (!zud)
        return false;
      zud->reOpentHid(0);
      return facade->setOptionCmd(kKeystonePosition, value, true, false, index, kOptionWaitMs) == 0;
    };
  } else if (option == kKeystoneMode) {
    bool isNumber = false;
    const int mode = value.toInt(&isNumber);
    if (!isNumber) {
      done(false);
      return;
    }
    ++zezSettings;
    // The camera's stored polygon is shown, read before the mode is written;
    // a read the camera did not answer leaves the polygon shown as it is.
    // A switch-off is read after, once the camera took it: it is tried again
    // while the camera is silent, and each try is then one exchange's wait,
    // which is all a request asked meanwhile waits behind.
    struct Corners {
      bool read = false;
      QString text;
    };
    auto corners = std::make_shared<Corners>();
    write = [facade = cameraOwner, index, mode, corners](UVCZud *zud) {
      if (!zud)
        return false;
      const auto readCorners = [&] {
        corners->read = facade->getOptionStrCmd(kKeystonePosition, &corners->text, false, index, QString()) == 0;
      };
      zud->reOpentHid(0);
      if (mode != 0)
        readCorners();
      else
        zud->reOpentHid(1); // the interface the polygon's read opens, which a switch-on is written on
      const bool taken =
          facade->setOptionCmd(kKeystoneMode, QString::number(mode), false, false, index, kOptionWaitMs) == 0;
      if (mode == 0 && taken)
        readCorners();
      return taken;
    };
    shown = [this, mode, corners](const QString &) {
      // As the gallery's layout: the mode shows while keystone correction runs.
      if (zezMode != 0)
        zezMode = mode != 0 ? 2 : 1;
      if (corners->read)
        applyZEZVertices(storedPolygon(corners->text), true);
    };
  } else {
    done(false);
    return;
  }
  // Only a mode the camera took shows: one it refused or never heard
  // leaves the running correction as it was.
  const auto answer = [this, serial, uniqueId, shown, done](bool ok) {
    if (stillListed(serial, uniqueId) < 0) {
      done(false);
      return;
    }
    if (shown && ok)
      shown(serial);
    done(ok);
  };
  // Keystone correction switched off is a stop: never refused, and sent
  // again until the camera takes it; the mode shown follows the camera
  // then, as it does for a switch-off taken at once.
  const auto takenLater = [this, serial, uniqueId, shown] {
    if (stillListed(serial, uniqueId) >= 0)
      shown(serial);
  };
  const auto settled = [answer](devicework::Outcome outcome) { answer(outcome == devicework::Outcome::Taken); };
  const bool posted =
      option != kKeystoneMode ? devicework::run(uniqueId, this, std::move(write), answer)
      : value.toInt() == 0    ? devicework::runStop(uniqueId, kKeystoneActivity, this, write, settled, takenLater)
                              : devicework::runStart(uniqueId, kKeystoneActivity, this, write, settled);
  if (!posted)
    done(false);
}

QString UiCamera::GetZEZVertices() {
  const QString serial = ZudAgent::getInstance()->getCurrentUvcId();
  const int index = findCameraBySerial(serial);
  if (index < 0 || index >= UVCZudManager::MaxDevices || !camera)
    return QString();
  readZEZVertices(serial, index);
  const QString result = verticesJson(zezVertexText, nullptr);
  printf("[%s]:\ndefault: %s,\ndevice: %s\n", "GetZEZVertices", DEFAULT_ZEZ_VERTICES, qPrintable(result));
  fflush(stdout);
  return result;
}

void UiCamera::readZEZVertices(const QString &serial, int index) {
  const QString uniqueId = deviceList[index].uniqueId;
  // One read at a time, and none of a camera that owes a stop: it is
  // silent, and the read would only wait behind the stop's try.
  if (zezVerticesPending || devicework::stopsOwed(uniqueId) > 0)
    return;
  const int switches = zezSwitches;
  const int settings = zezSettings;
  // The window's own read, however often a page asks for the mode.
  const devicework::OwnWork own;
  zezVerticesPending = devicework::run(
      uniqueId, this,
      [facade = cameraOwner, index](UVCZud *zud) {
        std::optional<QString> text;
        if (!zud)
          return text;
        zud->reOpentHid(0);
        QString read;
        if (facade->getOptionStrCmd(kKeystonePosition, &read, false, index, QString()) == 0)
          text = read;
        return text;
      },
      [this, serial, uniqueId, switches, settings](const std::optional<QString> &text) {
        zezVerticesPending = false;
        // Shown while the correction it was read for still runs, unless a
        // polygon or mode was set since.
        if (text && zezMode != 0 && switches == zezSwitches && settings == zezSettings &&
            stillListed(serial, uniqueId) >= 0)
          applyZEZVertices(storedPolygon(*text), true);
      });
}

int UiCamera::startZEZAutoScan(bool on) {
  GLWidget *widget = previewWidget();
  return widget ? widget->setDetectorRunning(on) : 0;
}

int UiCamera::getZEZAutoScanStatus(const QString &vertices) {
  GLWidget *widget = previewWidget();
  return widget ? widget->checkAutoscanVertices(vertices) : 0;
}

// ---- smart gallery -----------------------------------------------------------

void UiCamera::stopSG(const QString &requested) {
  GLWidget *widget = previewWidget();
  const int switches = ++gallerySwitches;
  // As the keystone stop: the gallery's own camera, whichever the stop names.
  const QString serial = galleryMode != 0 && !galleryCamera.isEmpty() ? galleryCamera : requested;
  const bool running = galleryMode != 0;
  const int layout = galleryLayout;
  // The master's part of the gallery ends with it, also when its camera
  // has left the list: the stream and the status are the master's.
  const bool named = std::any_of(deviceList.begin(), deviceList.end(),
                                 [&](const DeviceInfo &device) { return device.serialNumber == serial; });
  UVCZud *master = masterZud();
  if (master && (named || galleryMode != 0)) {
    master->stopVirtualStream();
    if (cameraExtensionEra() && widget)
      widget->setGalleryTimerRunning(false);
    master->setMacRazozaStatus(MacStatus_None);
  }
  previewStarted = false;
  printf("[%s] stop smart galleryTimer Exists \n", "startSG");
  fflush(stdout);
  galleryMode = 0;
  compositeVideo = false;
  // The camera's gallery is switched off on its worker; the stop answers
  // nothing and does not wait, and reaches the camera even when it owes
  // its budget or is silent now. A camera that answers but keeps refusing
  // the switch-off keeps its gallery on, and the gallery shows again.
  for (int i = 0; i < deviceList.size() && i < UVCZudManager::MaxDevices; ++i) {
    if (deviceList[i].serialNumber != serial || !camera)
      continue;
    const QString uniqueId = deviceList[i].uniqueId;
    const auto keptOn = [this, serial, uniqueId, switches, running, layout] {
      const int index = stillListed(serial, uniqueId);
      if (!running || index < 0 || switches != gallerySwitches || galleryMode != 0)
        return;
      qWarning().noquote() << "camera" << serial << "kept its gallery on: shown as the camera has it";
      beginSG(serial, index, layout);
    };
    devicework::runStop(
        uniqueId, kGalleryActivity, this,
        [facade = cameraOwner, index = i](UVCZud *zud) {
          if (!zud)
            return false;
          zud->reOpentHid(0);
          return facade->setOptionCmd(kGalleryEnable, QStringLiteral("0"), false, false, index, kOptionWaitMs) == 0;
        },
        {}, {}, keptOn);
  }
  if (widget) {
    widget->updateGalleryRects(QList<ChannelRects>(), 0, -1);
    widget->setChannelInfos(QList<GalleryChannelInfo>());
  }
  galleryCamera.clear();
  endModeCapture(serial);
  resumeZav2();
}

void UiCamera::startSG(const QString &serial, std::function<void(const QString &)> done) {
  const int index = modeCamera(serial);
  if (index < 0) {
    done(QString());
    return;
  }
  const int switches = ++gallerySwitches;
  const QString uniqueId = deviceList[index].uniqueId;
  setCurrentCamera(index);
  // The layout is read and the gallery switched on in the camera, on its
  // worker; the gallery starts when the camera has taken the switch, and
  // the dual-camera mode gives way only then.
  struct Switched {
    int layout = 0;
    bool on = false;
  };
  const bool posted = devicework::run(
      uniqueId, this,
      [facade = cameraOwner, index](UVCZud *zud) {
        Switched switched;
        if (!zud)
          return switched;
        zud->reOpentHid(0);
        if (facade->getOptionIntCmd(kGalleryMode, &switched.layout, false, index) != 0)
          switched.layout = 0;
        switched.on =
            facade->setOptionCmd(kGalleryEnable, QStringLiteral("1"), false, false, index, kOptionWaitMs) == 0;
        return switched;
      },
      [this, serial, uniqueId, switches, done](const Switched &switched) {
        const int now = stillListed(serial, uniqueId);
        // A stop or another start came meanwhile, or the camera left.
        if (now < 0 || switches != gallerySwitches) {
          done(QString());
          return;
        }
        // A camera that did not take the switch shows no gallery: none is
        // reported, and the mode running before stays.
        if (!switched.on) {
          qWarning().noquote() << "camera" << serial << "did not switch its gallery on";
          done(QString());
          return;
        }
        done(beginSG(serial, now, switched.layout));
      });
  if (!posted)
    done(QString());
}

QString UiCamera::beginSG(const QString &serial, int index, int layout) {
  startZAV2(false, 0);
  GLWidget *widget = previewWidget();
  ensureChannel(index);
  QList<GalleryChannelInfo> infos;
  for (int j = 0; j < channelList.size(); ++j) {
    const PreviewChannel &channel = channelList[j];
    GalleryChannelInfo info;
    info.devInfo = (channel.remote ? QStringLiteral("Remote%1") : QStringLiteral("UVC%1")).arg(j);
    if (!channel.remote) {
      info.zudParam = channel.id;
      const int listed = findCameraBySerial(channel.id);
      if (listed >= 0)
        info.zudUniqueId = deviceList[listed].uniqueId;
    }
    infos << info;
  }

  galleryMode = layout != 0 ? 2 : 1;
  galleryLayout = layout;
  galleryCamera = serial;
  UVCZud *master = masterZud();
  if (master)
    master->setDevice(deviceList[index].uniqueId);

  if (!cameraExtensionEra()) {
    setMasterStatus(MacStatus_SmartGallery);
    if (master)
      master->startVirtualStream();
    printf("[%s] start smart galleryTimer Exists \n", "startSG");
    fflush(stdout);
    currentStreamIndex = index;
    previewStarted = true;
  } else {
    galleryDevicePath = deviceList[index].deviceName;
    IfStream *stream = streamFor(index);
    stream->stopPreview();
    if (master)
      master->stopVirtualStream();
    setMasterStatus(MacStatus_SmartGallery);
    if (stream->startPreview(0, 0, index) >= 0) {
      if (master)
        master->startVirtualStream();
      printf("[%s] start smart galleryTimer Exists \n", "startSG");
      fflush(stdout);
      currentStreamIndex = index;
      previewStarted = true;
      if (widget)
        widget->setGalleryTimerRunning(true);
    }
  }
  if (widget)
    widget->setChannelInfos(infos);
  return QStringLiteral("%1,%2").arg(serial).arg(layout);
}

void UiCamera::setSGMode(const QString &serial, const QString &value, std::function<void(bool)> done) {
  bool isNumber = false;
  const int layout = value.toInt(&isNumber);
  if (!isNumber) {
    done(false);
    return;
  }
  for (int i = 0; i < deviceList.size() && i < UVCZudManager::MaxDevices; ++i) {
    if (deviceList[i].serialNumber != serial) {
      // The selector walks with the list, one entry per device before the match.
      const int count = ui->comboDevice->count();
      if (count > 0)
        ui->comboDevice->setCurrentIndex((ui->comboDevice->currentIndex() + 1) % count);
      continue;
    }
    if (!camera)
      break;
    const QString uniqueId = deviceList[i].uniqueId;
    const bool posted = devicework::run(
        uniqueId, this,
        [facade = cameraOwner, index = i, layout](UVCZud *zud) {
          if (!zud)
            return false;
          zud->reOpentHid(0);
          return facade->setOptionCmd(kGalleryMode, QString::number(layout), false, false, index, kOptionWaitMs) == 0;
        },
        [this, serial, uniqueId, layout, done](bool ok) {
          ok = ok && stillListed(serial, uniqueId) >= 0;
          // A layout the camera took shows in a running gallery; without
          // one the camera keeps it for the gallery's next start, which
          // reads it back. A mode set without a gallery would keep a stop of
          // stream 0 from ending its capture.
          if (ok && galleryMode != 0) {
            galleryMode = layout != 0 ? 2 : 1;
            galleryLayout = layout;
          }
          done(ok);
        });
    if (!posted)
      done(false);
    return;
  }
  done(false);
}

bool UiCamera::startSGVideo(bool on) {
  if (!on) {
    compositeVideo = false;
    return true;
  }
  compositeVideo = true;
  previewStarted = true;
  if (cmsManager)
    connectFrameSignal(true);
  return true;
}

void UiCamera::onStartGetSmartGallary() {
  // One read at a time: a camera that does not answer holds back the next
  // refresh, not the window.
  if (galleryMode == 0 || !camera || galleryRectsPending)
    return;
  struct Channel {
    int position;
    int deviceIndex;
    QString uniqueId;
    QList<QRect> rects;
  };
  struct Pending {
    int left = 0;
    QList<Channel> channels;
  };
  auto pending = std::make_shared<Pending>();
  for (int i = 0; i < channelList.size(); ++i) {
    const PreviewChannel &channel = channelList[i];
    if (channel.remote)
      continue;
    pending->channels << Channel{i, channel.deviceIndex, deviceList.value(channel.deviceIndex).uniqueId, {}};
  }
  const int switches = gallerySwitches;
  const int mode = galleryMode;
  // Each camera's rectangles are read on its worker; the preview gets them
  // all, in channel order, once every camera has answered.
  const auto finish = [this, pending, switches, mode] {
    if (--pending->left > 0)
      return;
    galleryRectsPending = false;
    if (switches != gallerySwitches || galleryMode == 0)
      return;
    QList<ChannelRects> entries;
    for (const Channel &channel : pending->channels) {
      const QString heading =
          QString::asprintf("QList<QRect> Contents on lastPreviewId: %d, and found i: %d, sgMode: %d\n",
                            currentStreamIndex, channel.position, mode);
      printf("%s", qPrintable(heading));
      qDebug().noquote() << heading.trimmed();
      for (const QRect &r : channel.rects) {
        const QString line = QString::asprintf("[%d]x: %d, y: %d, width: %d, height: %d\n", channel.position, r.x(),
                                               r.y(), r.width(), r.height());
        printf("%s", qPrintable(line));
        qDebug().noquote() << line.trimmed();
      }
      fflush(stdout);
      if (!channel.rects.isEmpty())
        entries << ChannelRects{channel.deviceIndex, channel.rects};
    }
    if (GLWidget *widget = previewWidget())
      widget->updateGalleryRects(entries, galleryMode, currentStreamIndex);
  };
  pending->left = pending->channels.size() + 1;
  galleryRectsPending = true;
  for (int c = 0; c < pending->channels.size(); ++c) {
    const Channel &channel = pending->channels[c];
    const bool posted = devicework::run(
        channel.uniqueId, this,
        [facade = cameraOwner, index = channel.deviceIndex, heads = mode == 1](UVCZud *) {
          QList<QRect> rects;
          if (heads)
            facade->getHeadRects(&rects, index);
          else
            facade->getBodyRects(&rects, index);
          return rects;
        },
        [pending, finish, c](const QList<QRect> &rects) {
          pending->channels[c].rects = rects;
          finish();
        });
    if (!posted)
      finish();
  }
  finish();
}

// ---- SD composition ----------------------------------------------------------

QString UiCamera::sdStreamAddress(const QString &entry, QString *param) {
  param->clear();
  if (!entry.contains(QLatin1Char(':')))
    return QStringLiteral("NONE");
  const QStringList parts = entry.split(QLatin1Char(':'));
  if (parts.size() != 3)
    return QStringLiteral("NONE");
  const QString &host = parts[0], &user = parts[1], &password = parts[2];
  if (user.isEmpty()) {
    *param = host;
    return QStringLiteral("uvc://%1").arg(host);
  }
  QString address;
  if (password.isEmpty()) {
    address = QStringLiteral("rtsp://%1/live_st1").arg(host);
  } else {
    // Account and password are percent-encoded so neither can change the
    // address's host or path.
    address = QStringLiteral("rtsp://%1:%2@%3/live_st1")
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(user)),
                       QString::fromLatin1(QUrl::toPercentEncoding(password)), host);
  }
  *param = address;
  return address;
}

int UiCamera::startSD(const QString &layout, const QStringList &sources, bool on) {
  qDebug() << "layout" << layout << "zudParam" << sources.size() << "entries";
  UVCZud *master = masterZud();
  if (!on) {
    endSdComposition(layout);
    // The agent counts the composition's stop as the end of stream 0: the
    // capture that stream 0 still ran ends with it, as its own stop ends it.
    if (remoteAccess)
      startVideo(QString(), 0, false, 0, 0, 0);
    return 0;
  }

  startZAV2(false, 0);
  if (sources.isEmpty())
    return -1;
  // A start while it runs starts it again; stream 0 goes on.
  if (sdMode)
    endSdComposition(layout);
  if (master) {
    master->sendSdEnable(true);
    master->sendSdLaytout(layout.toInt());
  }
  QStringList addresses;
  QList<GalleryChannelInfo> infos;
  for (const QString &entry : sources) {
    GalleryChannelInfo info;
    info.devInfo = QStringLiteral("NONE");
    const QString address = sdStreamAddress(entry, &info.zudParam);
    if (address.startsWith(QLatin1String("rtsp://")))
      qDebug().noquote() << "rtspUrl" << streamAddressForLog(address);
    addresses << address;
    infos << info;
  }
  previewStarted = true;
  if (cmsManager)
    connectFrameSignal(true);
  galleryMode = 0;
  if (master) {
    master->setMacRazozaStatus(MacStatus_MultiEquipment);
    master->sendSdSequence(addresses);
    master->startVirtualStream();
    master->startMultiUVCStream(GLWidget::ModeWidth, GLWidget::ModeHeight);
  }
  sdMode = true;
  if (GLWidget *widget = previewWidget())
    widget->setChannelInfos(infos);
  return 0;
}

void UiCamera::endSdComposition(const QString &layout) {
  sdMode = false;
  if (cmsManager)
    connectFrameSignal(false);
  if (UVCZud *master = masterZud()) {
    master->setMacRazozaStatus(MacStatus_None);
    master->stopVirtualStream();
    master->stopMultiUVCStream();
    master->sendSdLaytout(layout.toInt());
    master->sendSdEnable(false);
  }
  resumeZav2();
  if (GLWidget *widget = previewWidget())
    widget->setChannelInfos(QList<GalleryChannelInfo>());
}

// ---- dual-camera mode --------------------------------------------------------

int UiCamera::startZAV2(bool on, int mode) {
  printf("[%s] enable: %d, mode: %d\n", "startZAV2", on ? 1 : 0, mode);
  fflush(stdout);
  ++zav2Switches;
  GLWidget *widget = previewWidget();
  if (!on) {
    if (widget)
      widget->setZav2TimerRunning(false);
    // Only the previews the mode itself started stop, and only while the
    // speakerphone calibration is not using the pictures: the web marks a
    // calibration "true" (or a check) and its end "false"; before the first
    // mark none runs.
    const QString calibrating = ptzLink ? ptzLink->cameraCalibratingText() : QString();
    if (zav2On && !calibrationRunning && (calibrating.isEmpty() || calibrating == QLatin1String("false")))
      stopZav2Previews();
    // The status the mode set goes back even while a calibration keeps
    // the previews, unless another mode has set its own meanwhile.
    UVCZud *master = masterZud();
    if (zav2On && master && master->getMacRazozaStatus() == MacStatus_ZAV2)
      master->setMacRazozaStatus(MacStatus_None);
    zav2Previews.clear();
    zav2On = false;
    if (widget)
      widget->setZav2Mode(mode);
    return 0;
  }

  zav2Mode = mode;
  const int switches = zav2Switches;
  // Each speakerphone's two cameras are read on its worker; the last listed
  // speakerphone's choice counts, as its reads came last.
  struct Pending {
    int left = 0;
    bool read = false;
    QString first, second;
  };
  auto pending = std::make_shared<Pending>();
  const auto finish = [this, pending, switches, mode] {
    if (--pending->left > 0 || switches != zav2Switches)
      return;
    if (pending->read) {
      zav2Zud1Serial = pending->first;
      zav2Zud2Serial = pending->second;
    }
    beginZav2(mode);
  };
  QList<std::pair<int, QString>> speakerphones;
  for (int i = 0; i < deviceList.size() && i < UVCZudManager::MaxDevices; ++i)
    if (deviceList[i].deviceName == kDualSpeakerphone && camera)
      speakerphones << std::make_pair(i, deviceList[i].uniqueId);
  pending->left = speakerphones.size() + 1;
  for (int n = 0; n < speakerphones.size(); ++n) {
    const bool last = n == speakerphones.size() - 1;
    const int index = speakerphones[n].first;
    const bool posted = devicework::run(
        speakerphones[n].second, this,
        [facade = cameraOwner, index](UVCZud *) {
          QString first, second;
          facade->getOptionStrCmd(QStringLiteral("sys_selected_camera"), &first, true, index, QString());
          facade->getOptionStrCmd(QStringLiteral("sys_sec_zud_sn"), &second, true, index, QString());
          return std::make_pair(first.remove(QLatin1Char('"')), second.remove(QLatin1Char('"')));
        },
        [pending, finish, last](const std::pair<QString, QString> &chosen) {
          if (last) {
            pending->read = true;
            pending->first = chosen.first;
            pending->second = chosen.second;
          }
          finish();
        });
    // Unread, the last speakerphone's choice is none.
    if (!posted && last) {
      pending->read = true;
      pending->first.clear();
      pending->second.clear();
    }
    if (!posted)
      finish();
  }
  finish();
  return 0;
}

void UiCamera::beginZav2(int mode) {
  GLWidget *widget = previewWidget();
  for (int i = 0; i < deviceList.size() && i < UVCZudManager::MaxDevices; ++i) {
    const QString serial = deviceList[i].serialNumber;
    printf("[ZAV2] dev: %s, zud1SN: %s, zud2SN: %s\n", qPrintable(serial), qPrintable(zav2Zud1Serial),
           qPrintable(zav2Zud2Serial));
    fflush(stdout);
    if (serial.isEmpty() || (serial != zav2Zud1Serial && serial != zav2Zud2Serial))
      continue;
    setMasterStatus(MacStatus_ZAV2);
    ensureChannel(i);
    // A preview that already serves the agent's stream or the camera view
    // stays that feature's; the mode only restarts it.
    const bool servesOthers = i == currentStreamIndex && (remoteAccess || cameraViewOn);
    IfStream *stream = streamFor(i);
    stream->stopPreview();
    if (stream->startPreview(0, 0, -1) >= 0) {
      previewStarted = true;
      if (!servesOthers && !zav2Previews.contains(deviceList[i].uniqueId))
        zav2Previews << deviceList[i].uniqueId;
    }
  }
  if (widget) {
    widget->setZav2TimerRunning(true);
    widget->setZav2Mode(mode);
  }
  if (mode == 1 && (speakingCameraSN.isEmpty() || findCameraBySerial(speakingCameraSN) < 0)) {
    speakingCameraSN = zav2Zud1Serial;
    onSetBestChannelByZivu();
  }
  zav2On = true;
}

void UiCamera::stopZav2Previews() {
  // A camera that stream 0 took meanwhile keeps its capture.
  for (int i = 0; i < deviceList.size() && i < UVCZudManager::MaxDevices; ++i)
    if (streams[i] && zav2Previews.contains(deviceList[i].uniqueId) &&
        !(remoteAccess && mainStreamCamera.uniqueId == deviceList[i].uniqueId))
      streams[i]->stopPreview();
  const bool othersRun = currentStreamIndex >= 0 && currentStreamIndex < UVCZudManager::MaxDevices &&
                         streams[currentStreamIndex] && streams[currentStreamIndex]->isPreviewRunning();
  previewStarted = othersRun;
  hubAiActive = false;
}

void UiCamera::setZAV2Mode(int mode) {
  zav2Mode = mode;
  if (GLWidget *widget = previewWidget())
    widget->setZav2Mode(mode);
}

void UiCamera::onSetBestChannelByZivu() {
  if (hubAiActive || speakingCameraSN.isEmpty())
    return;
  qDebug() << "SetBestChannelByZivu UVCID : " << speakingCameraSN;
  const int index = findCameraBySerial(speakingCameraSN);
  if (index < 0)
    return;
  zav2Channel = index;
  qDebug() << "SetBestChannelByZivu ChannelID : " << index;
}

void UiCamera::onGoPTZCheck() {
  // The framing state is read on the speaking camera's worker, one read at
  // a time; a camera that does not answer holds back only its next check.
  const QString serial = speakingCameraSN;
  const int index = findCameraBySerial(serial);
  if (index < 0 || index >= UVCZudManager::MaxDevices || !camera || ptzCheckPending)
    return;
  const QString uniqueId = deviceList[index].uniqueId;
  ptzCheckPending = devicework::run(
      uniqueId, this,
      [facade = cameraOwner, index](UVCZud *) {
        int state = 0;
        return facade->getFramingState(&state, index) == 0 ? state : 0;
      },
      [this, serial, uniqueId](int state) {
        ptzCheckPending = false;
        // The talker or its camera changed meanwhile: the next check asks again.
        if (serial == speakingCameraSN && stillListed(serial, uniqueId) >= 0)
          endPTZCheck(state);
      });
}

void UiCamera::endPTZCheck(int state) {
  if (state == 0)
    return;
  if (state == 3) {
    qDebug() << "PTZ Check " << speakingCameraSN << " Not Moving";
    onSetBestChannelByZivu();
    ptzCheckTimer.stop();
    return;
  }
  qDebug() << "PTZ Check " << speakingCameraSN << " Moving => " << state;
}
