// The camera window as the hands of talker tracking: the links it builds
// from the devices' options and the stored links it hands to the link
// engine, the preset recalls and camera moves the engine asks for, the
// speakerphone-camera calibration it feeds, and the once-at-start usage
// report of the cameras' tracking and image settings.
#include <QDebug>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "BigData.h"
#include "DeviceWork.h"
#include "IfPhone.h"
#include "DBTool.h"
#include "IfCamera.h"
#include "PTZLink.h"
#include "RegularFile.h"
#include "StringCipher.h"
#include "UiCamera.h"
#include "ZudAgent.h"
#ifdef VURI_HAS_CALIBRATION_BRIDGE
#include "IfZivuCalibrationBridge.h"
#endif

namespace {

const QString kZivu81 = QStringLiteral("ZIVU81");
const QString kZivu81Plus = QStringLiteral("ZIVU81+");
const QString kRh64 = QStringLiteral("RH64");
const QString kHido = QStringLiteral("HIDO");
const QString kHidvo = QStringLiteral("HIDVO");
const QString kDefaultCameraIp = QStringLiteral("192.168.1.168");
constexpr int kNoMicrophone = 100;
constexpr int kProgramUserProcessEvent = 0x11000002;
constexpr int kAddressAttempts = 10;

// The network cameras' factory login, which a new link starts with. Kept in
// the settings (the password sealed) so that it is not fixed in the program.
struct CameraLogin {
  QString account;
  QString password;
};

CameraLogin factoryCameraLogin() {
  QSettings settings(vuri::sys::regularFileOrNowhere(vuri::sys::userSettingsFile(QStringLiteral("Vuri"), QStringLiteral("Razoza"))),
                   QSettings::NativeFormat);
  CameraLogin login{settings.value(QStringLiteral("Links/CameraAccount"), QStringLiteral("admin")).toString(),
                    QStringLiteral("zunde")};
  const QString sealed = settings.value(QStringLiteral("Links/CameraPassword")).toString();
  if (!sealed.isEmpty())
    login.password = StringCipher(settingsCipherKey()).decrypt(sealed);
  return login;
}

Link linkWithDefaults(const QString &serial) {
  const CameraLogin login = factoryCameraLogin();
  Link link;
  link.CameraID = serial;
  link.CameraIP = kDefaultCameraIp;
  link.CameraAccount = login.account;
  link.CameraPassword = login.password;
  link.Presets = QList<int>{0, 0, 0, 0, 0, 0, 0, 0};
  return link;
}

// "x|y|z": taken only when the text splits into more than two parts.
bool readTriple(const QString &text, int &x, int &y, int &z) {
  const QStringList parts = text.split(QLatin1Char('|'));
  if (text.isEmpty() || parts.size() <= 2)
    return false;
  x = parts.at(0).toInt();
  y = parts.at(1).toInt();
  z = parts.at(2).toInt();
  return true;
}

int returnTimeOfInterval(int interval) {
  switch (interval) {
  case 1: return 15;
  case 2: return 30;
  case 3: return 40;
  case 4: return 50;
  case 5: return 60;
  default: return 0;
  }
}

QString microphoneModelOfCode(int code) {
  switch (code) {
  case 0: return QStringLiteral("Shure (MXA310/710/910)");
  case 1: return QStringLiteral("Sennheiser (TCC2)");
  case 2: return QStringLiteral("Yamaha RM-CG");
  case 3: return QStringLiteral("Yamaha RM-TT");
  case 4: return QStringLiteral("Yamaha RM-CR");
  case 5: return QStringLiteral("Yamaha RM-W Series");
  case 6: return QStringLiteral("nureva HDL300");
  case 7: return QStringLiteral("BMA360");
  case 8: return QStringLiteral("ATND1061");
  default: return QString();
  }
}

// Every field of the records, so that an unchanged set of links is known.
QString fingerprint(const QList<Link> &links) {
  QStringList out;
  for (const Link &l : links) {
    QStringList presets;
    for (int p : l.Presets)
      presets << QString::number(p);
    out << QStringList{l.ID, l.CameraID, QString::number(l.DeviceIndex), l.CameraIP, l.CameraAccount,
                       l.CameraPassword, l.MicrophoneIP, l.LinkName, l.MicrophoneModel, l.LinkType,
                       QString::number(l.PresetTriggerTime), QString::number(l.ReturnToPreset0Time),
                       presets.join(QLatin1Char(',')), QString::number(l.LinkEnable)}
               .join(QLatin1Char('\x1f'));
    const int numbers[] = {l.Mic1X, l.Mic1Y, l.Mic1Z, l.PanAlign, l.MicDirection, l.Mic2X, l.Mic2Y,
                           l.Mic2Z, l.Mic3X, l.Mic3Y, l.Mic3Z, l.Mic4X, l.Mic4Y, l.Mic4Z,
                           l.MainRefMic, l.CameraSetting, l.GroupView, l.SecondCameraX,
                           l.SecondCameraY, l.SecondCameraZ, l.SecondCameraDirection,
                           l.DualCameraEnable};
    for (int n : numbers)
      out.last() += QLatin1Char('\x1f') + QString::number(n);
    out.last() += QLatin1Char('\x1f') + l.SelectedCamera + QLatin1Char('\x1f') + l.SecondCameraSn;
  }
  return out.join(QLatin1Char('\x1e'));
}

} // namespace

// ---- option reads ----------------------------------------------------------------

namespace {

// Integer options are read straight from the device rather than through the
// executor's read, which would also make the speakerphone the current camera.
int readLinkOption(IfCamera &camera, int index, const QString &type, const QString &name) {
  int value = 0;
  if (index < 0 || camera.getUSBCmd(type, name, &value, index) != 0)
    return 0;
  return value;
}

QString readLinkText(IfCamera &camera, int index, const QString &name) {
  QString value;
  camera.getOptionStrCmd(name, &value, true, index, QString());
  return value.remove(QLatin1Char('"'));
}

// What one speakerphone of a reload told, read on its worker.
struct SpeakerphoneRead {
  Link link;
  bool firstMicPlaced = false; // sys_pos_mic1 held a position
};

// The ZIVU81's link from its options, in the order the link has always
// read them. `cameraLeavesTracking`: the RH64 keeps neither of its own
// microphone links, so the speakerphone's tracking switch counts.
SpeakerphoneRead readSpeakerphone(IfCamera &camera, int index, const QString &serial, bool ravik,
                                  bool cameraLeavesTracking) {
  SpeakerphoneRead read;
  Link &link = read.link;
  link = linkWithDefaults(serial);
  link.ID = kZivu81;
  link.MicrophoneModel = kZivu81;
  char address[32] = {};
  if (ravik) {
    camera.getIpAddress(address, index);
  } else {
    IfPhone phone(nullptr, UVCZudManager::MasterIndex);
    phone.getIpAddress(address, index);
  }
  link.MicrophoneIP = QString::fromLatin1(address, static_cast<int>(qstrnlen(address, sizeof address)));
  link.LinkName = kZivu81;
  link.LinkType = QStringLiteral("USB");
  link.PresetTriggerTime = readLinkOption(camera, index, kHido, QStringLiteral("ado_tracking_speed"));
  link.ReturnToPreset0Time =
      returnTimeOfInterval(readLinkOption(camera, index, kHido, QStringLiteral("ado_tracking_interval")));
  if (cameraLeavesTracking)
    link.LinkEnable = readLinkOption(camera, index, kHido, QStringLiteral("ado_3d_tracking_en")) == 1 ? 1 : 0;

  int *const mics[4][3] = {{&link.Mic1X, &link.Mic1Y, &link.Mic1Z},
                           {&link.Mic2X, &link.Mic2Y, &link.Mic2Z},
                           {&link.Mic3X, &link.Mic3Y, &link.Mic3Z},
                           {&link.Mic4X, &link.Mic4Y, &link.Mic4Z}};
  for (int m = 0; m < 4; ++m) {
    int x = 0, y = 0, z = 0;
    if (!readTriple(readLinkText(camera, index, QStringLiteral("sys_pos_mic%1").arg(m + 1)), x, y, z))
      continue;
    *mics[m][0] = x;
    *mics[m][1] = y;
    *mics[m][2] = z;
    if (m == 0)
      read.firstMicPlaced = true;
  }

  link.MicDirection = readLinkOption(camera, index, kHido, QStringLiteral("sys_mic_direction"));
  link.PanAlign = readLinkText(camera, index, QStringLiteral("sys_pan_align")).toInt();
  link.SelectedCamera = readLinkText(camera, index, QStringLiteral("sys_selected_camera"));
  link.MainRefMic = readLinkOption(camera, index, kHido, QStringLiteral("sys_main_ref_mic"));
  link.CameraSetting = readLinkOption(camera, index, kHido, QStringLiteral("sys_camera_setting"));
  link.GroupView = readLinkOption(camera, index, kHido, QStringLiteral("sys_group_view"));
  link.SecondCameraSn = readLinkText(camera, index, QStringLiteral("sys_sec_zud_sn"));
  readTriple(readLinkText(camera, index, QStringLiteral("sys_sec_zud_coord")), link.SecondCameraX,
             link.SecondCameraY, link.SecondCameraZ);
  link.SecondCameraDirection = readLinkOption(camera, index, kHido, QStringLiteral("sys_sec_zud_direction"));
  link.DualCameraEnable = readLinkOption(camera, index, kHido, QStringLiteral("sys_dual_zud_en"));
  return read;
}

} // namespace

// ---- the speakerphones' links --------------------------------------------------------

// One reload: the speakerphones as listed when it began, each read on its
// own worker, applied once all have answered.
struct UiCamera::LinkPass {
  struct Target {
    DeviceInfo device;
    int index = -1;
    bool plus = false; // a ZIVU81+: only its linked camera is read
    SpeakerphoneRead read;
  };
  LinkReload ask;
  QList<Target> targets;
  int owed = 0;
  // A speakerphone of the pass left the list before it was applied; what
  // takes its place is read by the reload its list change asks for.
  bool stale = false;
};

void UiCamera::reloadSpeakerphoneLinks(bool changeDual, std::function<void()> done) {
  LinkReload ask;
  ask.changeDual = changeDual;
  ask.force = true;
  ask.withPlus = true;
  if (done)
    ask.done.push_back(std::move(done));
  askLinkReload(std::move(ask));
}

void UiCamera::askLinkReload(LinkReload ask) {
  if (runningLinkPass) {
    // Asked again while one runs: once more after it, not once per ask.
    if (!nextLinkReload) {
      nextLinkReload = std::move(ask);
      return;
    }
    LinkReload &next = *nextLinkReload;
    next.changeDual = next.changeDual || ask.changeDual;
    next.force = next.force || ask.force;
    next.withPlus = next.withPlus || ask.withPlus;
    next.needsSpeakerphone = next.needsSpeakerphone && ask.needsSpeakerphone;
    next.attemptsLeft = qMax(next.attemptsLeft, ask.attemptsLeft);
    for (std::function<void()> &done : ask.done)
      next.done.push_back(std::move(done));
    return;
  }
  auto pass = std::make_shared<LinkPass>();
  pass->ask = std::move(ask);
  int lastCamera = -1;
  for (int i = 0; i < deviceList.size(); ++i) {
    const QString &name = deviceList[i].deviceName;
    if (name == kZivu81 || (name == kZivu81Plus && pass->ask.withPlus))
      pass->targets << LinkPass::Target{deviceList[i], i, name == kZivu81Plus, {}};
    else if (name == kRh64)
      lastCamera = i;
  }
  const bool speakerphone = std::any_of(pass->targets.begin(), pass->targets.end(),
                                        [](const LinkPass::Target &t) { return !t.plus; });
  runningLinkPass = pass;
  if (pass->ask.needsSpeakerphone && !speakerphone) {
    endLinkPass(pass);
    return;
  }
  // The speakerphone tracks only when the RH64 leaves both of its own
  // microphone links empty; the last RH64 listed decides, asked on its own
  // worker first.
  if (!speakerphone || lastCamera < 0) {
    readSpeakerphones(pass, false);
    return;
  }
  const std::shared_ptr<IfCamera> facade = cameraOwner;
  const bool asked = devicework::run(
      deviceList[lastCamera].uniqueId, this,
      [facade, index = lastCamera](UVCZud *) {
        const int edge1 = readLinkOption(*facade, index, kHido, QStringLiteral("edge_set1_model"));
        const int edge2 = readLinkOption(*facade, index, kHido, QStringLiteral("edge_set2_model"));
        return edge1 == kNoMicrophone && edge2 == kNoMicrophone;
      },
      [this, pass](bool leaves) { readSpeakerphones(pass, leaves); });
  if (!asked)
    readSpeakerphones(pass, false);
}

void UiCamera::readSpeakerphones(const std::shared_ptr<LinkPass> &pass, bool cameraLeavesTracking) {
  if (pass != runningLinkPass)
    return;
  pass->owed = pass->targets.size();
  if (pass->owed == 0) {
    applyLinkPass(pass);
    return;
  }
  const std::shared_ptr<IfCamera> facade = cameraOwner;
  for (int t = 0; t < pass->targets.size(); ++t) {
    const LinkPass::Target &target = pass->targets[t];
    const auto arrived = [this, pass, t](SpeakerphoneRead read) {
      pass->targets[t].read = std::move(read);
      if (--pass->owed == 0)
        applyLinkPass(pass);
    };
    const bool asked = devicework::run(
        target.device.uniqueId, this,
        [facade, index = target.index, serial = target.device.serialNumber, plus = target.plus,
         ravik = target.device.isRavikDevice == 1, cameraLeavesTracking](UVCZud *) {
          if (!plus)
            return readSpeakerphone(*facade, index, serial, ravik, cameraLeavesTracking);
          SpeakerphoneRead read;
          read.link.SelectedCamera = readLinkText(*facade, index, QStringLiteral("sys_selected_camera"));
          return read;
        },
        arrived);
    if (!asked) {
      // A speakerphone that owes its budget answers nothing this time.
      SpeakerphoneRead none;
      none.link = linkWithDefaults(target.device.serialNumber);
      none.link.ID = kZivu81;
      none.link.MicrophoneModel = kZivu81;
      none.link.LinkName = kZivu81;
      none.link.LinkType = QStringLiteral("USB");
      arrived(std::move(none));
    }
  }
}

void UiCamera::applyLinkPass(const std::shared_ptr<LinkPass> &pass) {
  if (pass != runningLinkPass)
    return;
  const auto listedIndex = [this](const QString &uniqueId) {
    for (int i = 0; i < deviceList.size(); ++i)
      if (deviceList[i].uniqueId == uniqueId)
        return i;
    return -1;
  };
  for (const LinkPass::Target &target : pass->targets)
    if (listedIndex(target.device.uniqueId) < 0)
      pass->stale = true;
  if (pass->stale) {
    endLinkPass(pass);
    return;
  }
  QList<Link> records;
  bool addressMissing = false;
  for (const LinkPass::Target &target : pass->targets) {
    if (target.plus) {
      linkedCameraSN = target.read.link.SelectedCamera;
      continue;
    }
    Link link = target.read.link;
    link.DeviceIndex = listedIndex(target.device.uniqueId);
    if (target.read.firstMicPlaced)
      emit setMicPos(0, link.Mic1X, link.Mic1Y, link.Mic1Z);
    linkedCameraSN = link.SelectedCamera;
    if (link.LinkEnable == 1 && link.DualCameraEnable == 1)
      startZAV2(true, 1);
    else if (pass->ask.changeDual)
      startZAV2(false, 0);
    addressMissing = addressMissing || link.MicrophoneIP.isEmpty();
    records << link;
  }
  appliedSpeakerphoneLinks = records;
  loadLinks(records, pass->ask.force);
  // A speakerphone that does not answer its address yet is asked again: its
  // link cannot connect without it.
  const int attemptsLeft = pass->ask.attemptsLeft;
  if (addressMissing && attemptsLeft > 1) {
    ++linkReloadsTimed;
    QTimer::singleShot(1000, this, [this, attemptsLeft] {
      --linkReloadsTimed;
      LinkReload again;
      again.changeDual = true;
      again.needsSpeakerphone = true;
      again.attemptsLeft = attemptsLeft - 1;
      askLinkReload(std::move(again));
    });
  }
  endLinkPass(pass);
}

void UiCamera::endLinkPass(const std::shared_ptr<LinkPass> &pass) {
  if (pass != runningLinkPass)
    return;
  runningLinkPass.reset();
  std::optional<LinkReload> next = std::exchange(nextLinkReload, std::nullopt);
  for (const std::function<void()> &done : pass->ask.done)
    done();
  if (next)
    askLinkReload(std::move(*next));
}

namespace {

// The camera's two microphone links from its options (a camera not listed,
// `index` -1, is read as all defaults without asking anything).
QList<Link> readCameraLinks(IfCamera &camera, int index, const QString &serial, const QString &name) {
  Link link = linkWithDefaults(serial);
  QString address1, name1, address2, name2;
  auto clean = [](QString text) { return text.remove(QLatin1Char('"')).remove(QLatin1Char(' ')); };
  if (index >= 0) {
    QString value;
    if (camera.getOptionStrCmd(QStringLiteral("edge_set1_ip"), &value, true, index, QString()) != 0)
      return {};
    address1 = clean(value);
    if (address1 == QLatin1String("ERROR"))
      return {};
    name1 = clean(readLinkText(camera, index, QStringLiteral("edge_set1_name")));
    address2 = clean(readLinkText(camera, index, QStringLiteral("edge_set2_ip")));
    name2 = clean(readLinkText(camera, index, QStringLiteral("edge_set2_name")));
  }
  const QString type = name.contains(QLatin1String("KD61 Pro3"), Qt::CaseInsensitive) ? kHidvo : kHido;
  const int model1 = readLinkOption(camera, index, type, QStringLiteral("edge_set1_model"));
  const int model2 = readLinkOption(camera, index, type, QStringLiteral("edge_set2_model"));
  // Only the four low bits count: two per link.
  const int set = readLinkOption(camera, index, type, QStringLiteral("preset_link_set")) & 0xF;

  QList<Link> links;
  link.ID = QStringLiteral("LinkListSet1");
  link.MicrophoneIP = address1;
  link.LinkName = name1;
  link.MicrophoneModel = microphoneModelOfCode(model1);
  if (link.MicrophoneModel.isEmpty())
    link.MicrophoneModel = microphoneModelOfCode(0);
  link.PresetTriggerTime = readLinkOption(camera, index, type, QStringLiteral("preset_trigger_time"));
  link.ReturnToPreset0Time = readLinkOption(camera, index, type, QStringLiteral("return_preset_time"));
  for (int c = 0; c < 8; ++c)
    link.Presets[c] = readLinkOption(camera, index, kHidvo, QStringLiteral("preset_bind1_ch%1").arg(c + 1));
  link.LinkType = set & 0x4 ? QStringLiteral("IP") : QStringLiteral("USB");
  link.LinkEnable = set & 0x8 ? 1 : 0;
  if (model1 != kNoMicrophone)
    links << link;

  link.ID = QStringLiteral("LinkListSet2");
  link.MicrophoneIP = address2;
  link.LinkName = name2;
  const QString second = microphoneModelOfCode(model2);
  if (!second.isEmpty())
    link.MicrophoneModel = second;
  for (int c = 0; c < 8; ++c)
    link.Presets[c] = readLinkOption(camera, index, kHidvo, QStringLiteral("preset_bind2_ch%1").arg(c + 1));
  link.LinkType = set & 0x1 ? QStringLiteral("IP") : QStringLiteral("USB");
  link.LinkEnable = set & 0x2 ? 1 : 0;
  if (model2 != kNoMicrophone)
    links << link;
  return links;
}

} // namespace

void UiCamera::askPTZLinkList(const QString &serial, std::function<void(QList<Link>)> done) {
  const std::shared_ptr<IfCamera> facade = cameraOwner;
  if (!facade) {
    done({});
    return;
  }
  const Named named = deviceNamed(serial);
  if (!named) {
    done(readCameraLinks(*facade, -1, serial, QString()));
    return;
  }
  const bool asked = devicework::run(
      named.device.uniqueId, this,
      [facade, index = named.index, serial, name = named.device.deviceName](UVCZud *) {
        return readCameraLinks(*facade, index, serial, name);
      },
      done);
  if (!asked)
    done({});
}

// ---- handing links to the engine ---------------------------------------------------

void UiCamera::loadLinks(const QList<Link> &speakerphoneLinks, bool force) {
  QList<Link> links = speakerphoneLinks;
  // The links the user stored. A stored speakerphone link lacks the
  // speakerphone's own fields, which only its device has: it is left out.
  for (const Link &stored : dbTool->DBGetLinks())
    if (stored.MicrophoneModel != kZivu81)
      links << stored;
  const QString current = fingerprint(links);
  if (!force && current == loadedLinks)
    return;
  loadedLinks = current;
  ptzLink->UpdatePTZLink(links);
}

void UiCamera::setUpLinksAfterDeviceList() {
  // A reload reading a speakerphone that has left is not applied: it ends
  // now, and what it still reads is dropped when it comes.
  if (const std::shared_ptr<LinkPass> pass = runningLinkPass) {
    for (const LinkPass::Target &target : pass->targets)
      if (std::none_of(deviceList.begin(), deviceList.end(),
                       [&](const DeviceInfo &d) { return d.uniqueId == target.device.uniqueId; }))
        pass->stale = true;
    if (pass->stale)
      endLinkPass(pass);
  }
  bool speakerphone = false;
  for (const DeviceInfo &entry : deviceList) {
    if (entry.deviceName != kZivu81)
      continue;
    speakerphone = true;
    // The speakerphone answers its options only a moment after it appears.
    const QString serial = entry.serialNumber;
    ++linkReloadsTimed;
    QTimer::singleShot(1000, this, [this, serial] {
      --linkReloadsTimed;
      reloadSpeakerphoneLink(serial, kAddressAttempts);
    });
  }
  if (speakerphone)
    return;
  loadLinks({}, false);
  startZAV2(false, 0);
  if (camera)
    camera->stopMicCoordinate();
}

void UiCamera::reloadSpeakerphoneLink(const QString &serial, int attemptsLeft) {
  if (findCameraBySerial(serial) < 0)
    return;
  // Every listed speakerphone's link is rebuilt, so that with two of them
  // neither drops the other's.
  LinkReload ask;
  ask.changeDual = true;
  ask.needsSpeakerphone = true;
  ask.attemptsLeft = attemptsLeft;
  askLinkReload(std::move(ask));
}

void UiCamera::onReloadPTZLink(QString, bool ChangeZAV2) { reloadSpeakerphoneLinks(ChangeZAV2); }

// ---- the engine's triggers ---------------------------------------------------------

void UiCamera::onPTZLinkTriggerGoPreset(int Preset) { onPTZLinkTriggerGoPreset(Preset, QString()); }

void UiCamera::onPTZLinkTriggerGoPreset(int Preset, QString UVCID) {
  QString target = UVCID;
  if (UVCID.isEmpty()) {
    target = firmwareDownloader.getDeviceSerialNumber();
  } else if (Preset == 0) {
    emit setPTZNotify(-1, -1, -1);
  }
  // The recall goes to the camera's worker; a silent camera holds up only itself.
  const Named named = deviceNamed(target);
  if (!named)
    return;
  devicework::run(
      named.device.uniqueId, this,
      [facade = cameraOwner, index = named.index, Preset](UVCZud *) { return facade->setPreset(Preset, 1, index); },
      [](int) {});
}

void UiCamera::onPTZLinkTriggerGoPTZ(int Pan, int Tilt, int Zoom, QString UVCID, QString SpeakingUVCID,
                                     int GroupView, bool CameraTargetChanged, int ZAV2Mode,
                                     bool CameraChanged) {
  auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  qDebug().noquote() << "onPTZLinkTriggerGoPTZ Pan : " << Pan << " Tilt : " << Tilt << " Zoom : " << Zoom
                     << " UVCID : " << UVCID << " SpeakingUVCID : " << SpeakingUVCID
                     << " GroupView : " << GroupView << " CameraTargetChanged : " << flag(CameraTargetChanged)
                     << " ZAV2Mode : " << ZAV2Mode << " CameraChanged : " << flag(CameraChanged);
  setZAV2Mode(ZAV2Mode);
  emit setPTZNotify(static_cast<float>(Pan), static_cast<float>(Tilt), static_cast<float>(Zoom));
  speakingCameraSN = SpeakingUVCID;
  // Another camera speaks without moving: its picture is shown at once.
  if (CameraChanged && !CameraTargetChanged) {
    ptzCheckTimer.stop();
    onSetBestChannelByZivu();
    return;
  }
  const Named named = deviceNamed(UVCID);
  if (!named)
    return;
  // The move runs on the camera's worker; once made, a camera that moves to
  // the talker is shown when it stands still, another at once.
  devicework::run(
      named.device.uniqueId, this,
      [facade = cameraOwner, index = named.index, Pan, Tilt, Zoom, GroupView](UVCZud *) {
        return pointCamera(*facade, index, Pan, Tilt, Zoom, GroupView, QString::number(Zoom));
      },
      [this, waitForStill = CameraTargetChanged && CameraChanged](bool moved) {
        if (!moved)
          return;
        if (waitForStill) {
          ptzCheckTimer.start(500);
        } else {
          ptzCheckTimer.stop();
          onSetBestChannelByZivu();
        }
      });
}

void UiCamera::onResumeGetZIVU81Coord() {
  for (int i = 0; i < deviceList.size(); ++i) {
    if (deviceList[i].deviceName == kZivu81) {
      ptzLink->startUSBMicTracking(i);
      return;
    }
  }
}

// ---- the cameras as the engine sees them -------------------------------------------

// The engine asks these for every talker report: each is asked on the
// camera's worker, so a camera that stays silent holds up only the reports
// that wait for it, never the window or the other devices' streams.
void UiCamera::askListedCamera(const QString &serial, std::function<int(IfCamera &, int)> read,
                               std::function<void(int)> answer) {
  const Named named = deviceNamed(serial);
  if (!named || !cameraOwner) {
    answer(0);
    return;
  }
  const bool asked = devicework::run(
      named.device.uniqueId, this,
      [facade = cameraOwner, index = named.index, read = std::move(read)](UVCZud *) { return read(*facade, index); },
      answer);
  if (!asked)
    answer(0);
}

void UiCamera::askFramingState(const QString &serial, std::function<void(int)> answer) {
  askListedCamera(
      serial,
      [](IfCamera &facade, int index) {
        int state = 0;
        return facade.getFramingState(&state, index) != 0 ? 0 : state;
      },
      std::move(answer));
}

void UiCamera::askTrackingLevel(const QString &serial, std::function<void(int)> answer) {
  askListedCamera(
      serial,
      [](IfCamera &facade, int index) {
        int level = 0;
        return facade.getTrackingLevel(&level, index) != 0 ? 0 : level;
      },
      std::move(answer));
}

void UiCamera::askVideoUsed(const QString &serial, std::function<void(bool)> answer) {
  askListedCamera(
      serial, [](IfCamera &facade, int index) { return facade.isVideoUsed(index) != 0 ? 1 : 0; },
      [answer = std::move(answer)](int used) { answer(used != 0); });
}

QString UiCamera::apiCameraName(const QString &uvcId) { return ZudAgent::getInstance()->toApiCameraName(uvcId); }

QString UiCamera::cameraFwVersion(const QString &uvcId) {
  return ZudAgent::getInstance()->getCameraFwVersion(uvcId);
}

// ---- speakerphone-camera calibration -----------------------------------------------

void UiCamera::onGetZivuACPtz() {
  // The linked camera's position is read on its worker, then the
  // speakerphones' mounting on theirs; a tick while they are read is skipped.
  if (calibrationReadRunning)
    return;
  const Named linked = deviceNamed(linkedCameraSN);
  QList<QPair<QString, int>> speakerphones;
  for (int i = 0; i < deviceList.size(); ++i)
    if (deviceList[i].deviceName == kZivu81)
      speakerphones << qMakePair(deviceList[i].uniqueId, i);
  struct Position {
    int pan = 0, tilt = 0, zoom = 0;
    QString zoomText;
  };
  const std::shared_ptr<IfCamera> facade = cameraOwner;
  // The last speakerphone listed decides the mounting.
  const auto readMounting = [this, facade, speakerphones, serial = linkedCameraSN](const Position &position) {
    const auto hand = [this, serial, position](int mounting) {
      calibrationReadRunning = false;
      const int z = position.zoomText.toInt();
      qDebug().noquote() << "PTZ: SN=" + serial + " p=" + QString::number(position.pan) + " t=" +
                                QString::number(position.tilt) + " z=" + position.zoomText;
#ifdef VURI_HAS_CALIBRATION_BRIDGE
      if (calibrationBridge) {
        // A camera mounted the other way round turns pan and tilt around.
        const float sign = mounting == 1 ? -1.0f : 1.0f;
        calibrationBridge->setPTZ(sign * static_cast<float>(position.pan), sign * static_cast<float>(position.tilt),
                                  static_cast<float>(z) / 10.0f);
      }
#else
      Q_UNUSED(mounting)
      Q_UNUSED(z)
#endif
    };
    if (speakerphones.isEmpty() ||
        !devicework::run(
            speakerphones.last().first, this,
            [facade, index = speakerphones.last().second](UVCZud *) {
              return readLinkOption(*facade, index, kHido, QStringLiteral("sys_camera_setting"));
            },
            hand))
      hand(0);
  };
  calibrationReadRunning = true;
  if (!linked ||
      !devicework::run(
          linked.device.uniqueId, this,
          [facade, index = linked.index](UVCZud *) {
            Position position;
            facade->getPTZValue(&position.pan, &position.tilt, &position.zoom, index);
            position.zoomText = QString::number(readLinkOption(*facade, index, kHidvo, QStringLiteral("ptz_z_ratio_s")));
            return position;
          },
          readMounting))
    readMounting(Position{});
}

void UiCamera::startZivuAC(bool on, std::function<void()> done) {
#ifdef VURI_HAS_CALIBRATION_BRIDGE
  if (on) {
    // Kept until the window goes: its vision thread serves every later run.
    if (!calibrationBridge)
      calibrationBridge = new IfZivuCalibrationBridge(this);
    calibrationBridge->startAC(std::move(done));
    calibrationRunning = true;
    if (!calibrationTimer) {
      calibrationTimer = new QTimer(this);
      calibrationTimer->setInterval(500);
      connect(calibrationTimer, &QTimer::timeout, this, &UiCamera::onGetZivuACPtz);
    }
    calibrationTimer->start();
    qDebug() << "startZivuAC() started.";
    return;
  }
  if (calibrationTimer)
    calibrationTimer->stop();
  calibrationRunning = false;
  if (calibrationBridge) {
    calibrationBridge->stopAC(std::move(done));
    qDebug() << "startZivuAC() stopped.";
    return;
  }
#else
  if (on)
    qWarning() << "the speakerphone-camera calibration is not part of this build";
#endif
  if (done)
    done();
}

void UiCamera::feedCalibration(const unsigned char *jpeg, int length) {
#ifdef VURI_HAS_CALIBRATION_BRIDGE
  if (calibrationBridge && length > 0)
    calibrationBridge->sendVideoFrame(jpeg, static_cast<ulong>(length));
#else
  Q_UNUSED(jpeg)
  Q_UNUSED(length)
#endif
}

void UiCamera::setZivuACSide(const QString &side) {
#ifdef VURI_HAS_CALIBRATION_BRIDGE
  if (calibrationBridge)
    calibrationBridge->setVuriSide(side.toInt());
#else
  Q_UNUSED(side)
#endif
}

QString UiCamera::getZivuACStatus() {
#ifdef VURI_HAS_CALIBRATION_BRIDGE
  if (calibrationBridge)
    return calibrationBridge->getACStatus();
#endif
  return QStringLiteral("FAIL");
}

QString UiCamera::getZivuACZivuEdge() {
#ifdef VURI_HAS_CALIBRATION_BRIDGE
  if (calibrationBridge)
    return calibrationBridge->getZivuEdge();
#endif
  return QStringLiteral("FAIL");
}

QString UiCamera::getZivuACResult() {
#ifdef VURI_HAS_CALIBRATION_BRIDGE
  if (calibrationBridge)
    return calibrationBridge->getACResult();
#endif
  return QStringLiteral("FAIL");
}

// ---- usage report ------------------------------------------------------------------

void UiCamera::reportSettingsToBigData() {
  const QString serial = firmwareDownloader.getDeviceSerialNumber();
  // Each device is asked on its own worker; what it answers is reported when it comes.
  for (int i = 0; i < deviceList.size() && camera; ++i) {
    devicework::run(
        deviceList[i].uniqueId, this,
        [facade = cameraOwner, index = i](UVCZud *) {
          using Read = int (IfCamera::*)(int *, int);
          const QPair<const char *, Read> reads[] = {{"Tracking Mode", &IfCamera::getTrackingMode},
                                                     {"Framing Speed", &IfCamera::getTrackingSpeed},
                                                     {"Image Flip", &IfCamera::getFlip},
                                                     {"Image Mirror", &IfCamera::getMirror}};
          QList<QPair<QString, int>> answered;
          for (const auto &read : reads) {
            int value = 0;
            if (((*facade).*read.second)(&value, index) >= 0)
              answered << qMakePair(QString::fromLatin1(read.first), value);
          }
          return answered;
        },
        [this, serial](const QList<QPair<QString, int>> &answered) {
          const auto connection = connect(this, &UiCamera::sendCommand, bigData, &BigData::receiveCommand);
          for (const auto &entry : answered)
            emit sendCommand(kProgramUserProcessEvent, entry.first, serial, entry.second, -1, -1, -1, -1);
          disconnect(connection);
        });
  }
}
