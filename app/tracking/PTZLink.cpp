#include "PTZLink.h"

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <cmath>

#include "BigData.h"
#include "CameraConnectionManager.h"
#include "DBTool.h"
#include "MicrophoneConnectionManager.h"
#include "TrackingCameraPort.h"

namespace {

const QString kZivu81 = QStringLiteral("ZIVU81");
const QString kSet = QStringLiteral("Set");
const QString kChannel = QStringLiteral("Channel");
constexpr int kChannels = 8;
constexpr int kProgramUserProcessEvent = 0x11000002;

// Minimum talk time in ms before a channel's preset is recalled.
int presetLockTime(const Link &link) {
  const int t = link.PresetTriggerTime;
  if (link.MicrophoneModel == kZivu81)
    return t == 1 ? 1000 : t == 2 ? 2000 : 0;
  if (t == 0)
    return 500;
  return t >= 1 && t <= 5 ? t * 1000 : 0;
}

} // namespace

PTZLink *PTZLink::getInstance(QObject *parent) {
  // Owned by its parent; should the parent go, the next caller gets a new one
  // rather than a dangling pointer.
  static QPointer<PTZLink> instance;
  if (!instance)
    instance = new PTZLink(parent);
  return instance;
}

PTZLink::PTZLink(QObject *parent)
    : QObject(parent), mDBTool(DBTool::getInstance()), mBigData(BigData::getInstance()),
      mClock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  connect(&mLockCheckTimer, &QTimer::timeout, this, &PTZLink::onCheckLockGoPreset);
  connect(&mGoPreset0Timer, &QTimer::timeout, this, &PTZLink::onGoPreset0);
  connect(&mZivuGoPreset0Timer, &QTimer::timeout, this, &PTZLink::onZIVU81GoPreset0);
  connect(&mResetGoPTZTimer, &QTimer::timeout, this, &PTZLink::onResetGoPTZ);
  mGoPreset0Timer.setSingleShot(true);
  mZivuGoPreset0Timer.setSingleShot(true);
  mResetGoPTZTimer.setSingleShot(true);
  mLockCheckTimer.start(500);
}

PTZLink::~PTZLink() { qDeleteAll(mMicrophoneManagers); }

// ---- link list and connections

void PTZLink::resetTracking(Reset kind) {
  mLastTalker = {};
  mGroupTargetLast = {};
  mCameraTargetLast[0] = mCameraTargetLast[1] = {};
  mLastPeopleDistance = 0;
  mLastPersonPixels = 0;
  mLastGoPTZCameraSN.clear();
  mTargetPan = mTargetTilt = 0;
  mTargetZoom = 10.0f;
  mSentPan = mSentTilt = 0;
  mSentZoom = 10.0f;
  mSentPan2 = mSentTilt2 = 0;
  if (kind == Reset::Reload) {
    mSentZoom2 = 0;
    return;
  }
  mSentZoom2 = 10.0f;
  mTargetPan2 = mTargetTilt2 = 0;
  mTargetZoom2 = 10.0f;
  mGroupVoices.clear();
  mVoiceStopTime = 0;
  rebuildVoiceRows();
}

void PTZLink::rebuildVoiceRows() {
  mVoiceStartTimes.assign(static_cast<size_t>(mLinks.size()), std::vector<qint64>(kChannels, 0));
}

void PTZLink::clearActiveSetChannel() {
  mActiveSetChannel.clear();
  mActiveSetChannel.insert(kSet, -1);
  mActiveSetChannel.insert(kChannel, -1);
}

void PTZLink::UpdatePTZLink(const QList<Link> &links) {
  resetTracking(Reset::Reload);
  if (links.isEmpty()) {
    LoadMicrophones({});
    return;
  }
  LoadLinks(links);
  for (const Link &link : links)
    qDebug() << "UpdatePTZLink : " << link.MicrophoneModel << " , Enable : " << link.LinkEnable;
  clearActiveSetChannel();
  LoadMicrophones(mLinks);
  for (const Link &link : mLinks) {
    if (link.MicrophoneModel != kZivu81)
      continue;
    mSecondCameraRotation = (link.SecondCameraDirection - link.MicDirection) * 90;
    mSecondCamera = {link.SecondCameraX, link.SecondCameraY, link.SecondCameraZ};
    mSecondCameraSN = link.SecondCameraSn;
  }
  qDebug() << "SecondCamera : " << mSecondCamera.x << " , " << mSecondCamera.y << " , "
           << mSecondCamera.z << " , " << mSecondCameraRotation << mSecondCameraSN;
}

void PTZLink::LoadLinks(QList<Link> links) {
  // Reports for the links that were are not taken for the new ones.
  ++mReportGeneration;
  mPendingReports.clear();
  mReportRunning = false;
  mLinks = links;
  // One row of channel times per link, always.
  rebuildVoiceRows();
}

void PTZLink::LoadMicrophones(QList<Link> links) {
  qDeleteAll(mMicrophoneManagers);
  mMicrophoneManagers.clear();
  for (const Link &link : links) {
    const bool known = std::any_of(mMicrophoneManagers.cbegin(), mMicrophoneManagers.cend(),
                                   [&link](const MicrophoneConnectionManager *m) {
                                     return m->ip() == link.MicrophoneIP &&
                                            m->modelKey() == link.MicrophoneModel;
                                   });
    if (known)
      continue;
    addMicrophone(link.MicrophoneIP, link.MicrophoneModel, link.DeviceIndex, link.LinkEnable,
                  link.DualCameraEnable);
  }
}

void PTZLink::addMicrophone(const QString &ip, const QString &model, int deviceIndex, int enable,
                            int dualCamera) {
  auto *manager = new MicrophoneConnectionManager(ip, model, deviceIndex, enable, dualCamera);
  mMicrophoneManagers << manager;
  connect(manager, &MicrophoneConnectionManager::TriggerGoPreset, this, &PTZLink::onTriggerGoPreset);
  connect(manager, &MicrophoneConnectionManager::TriggerGoPTZ, this, &PTZLink::onTriggerGoPTZ);
  connect(manager, &MicrophoneConnectionManager::TriggerGoPTZMultiCamera, this,
          &PTZLink::onTriggerGoPTZMultiCamera);
  connect(manager, &MicrophoneConnectionManager::VoiceStop, this, &PTZLink::onVoiceStop);
  connect(manager, &MicrophoneConnectionManager::ThreeDAudioTracking, this,
          &PTZLink::onThreeDAudioTracking);
}

void PTZLink::resetLinks(const QString &cameraId) { mDBTool->DBResetLink(cameraId); }

bool PTZLink::isMicrophoneConnected(const QString &ip, const QString &model) const {
  for (const MicrophoneConnectionManager *m : mMicrophoneManagers)
    if (m->ip() == ip && m->modelKey() == model)
      return m->isConnected();
  return false;
}

std::vector<qint64> PTZLink::getVoiceDirections(const QString &ip, const QString &model) const {
  for (int i = 0; i < mLinks.size() && i < static_cast<int>(mVoiceStartTimes.size()); ++i)
    if (mLinks.at(i).MicrophoneIP == ip && mLinks.at(i).MicrophoneModel == model)
      return mVoiceStartTimes.at(static_cast<size_t>(i));
  return std::vector<qint64>(kChannels, 0);
}

QStringList PTZLink::getChannelInfo(const QString &ip) const {
  for (const MicrophoneConnectionManager *m : mMicrophoneManagers)
    if (m->ip() == ip)
      return m->channelInfo();
  return {};
}

void PTZLink::setCameraCalibrating(const QString &state) {
  mCameraCalibrating = state;
  if (state == QLatin1String("true"))
    mZivuGoPreset0Timer.stop();
}

void PTZLink::setDiffTalkerThreshold(int x, int y, int z) {
  mDiffTalkerThreshold[0] = x;
  mDiffTalkerThreshold[1] = y;
  mDiffTalkerThreshold[2] = z;
}

void PTZLink::startUSBMicTracking(int deviceIndex) {
  for (MicrophoneConnectionManager *m : mMicrophoneManagers)
    if (m->modelKey() == kZivu81)
      m->startUSBMicTracking(deviceIndex);
}

void PTZLink::stopUSBMicTracking() {
  for (MicrophoneConnectionManager *m : mMicrophoneManagers)
    if (m->modelKey() == kZivu81)
      m->stopUSBMicTracking();
}

bool PTZLink::isUSBMicTracking() const {
  return std::any_of(mMicrophoneManagers.begin(), mMicrophoneManagers.end(),
                     [](const MicrophoneConnectionManager *m) { return m->isUSBMicTracking(); });
}

void PTZLink::setSecondCamera(int x, int y, int z, int direction, const QString &sn) {
  mSecondCamera = {x, y, z};
  for (const Link &link : mLinks)
    if (link.MicrophoneModel == kZivu81)
      mSecondCameraRotation = (direction - link.MicDirection) * 90;
  mSecondCameraSN = sn;
  qDebug() << "(" << x << "," << y << "," << z << ")  SecondCamera SN : " << sn
           << " OrigPan : " << mSecondCameraRotation;
}

// ---- preset triggers and the lock check

void PTZLink::onTriggerGoPreset(QString micIp, QString model, int channel, QString event) {
  if (channel < 1 || channel > kChannels)
    return;
  for (int i = 0; i < mLinks.size() && i < static_cast<int>(mVoiceStartTimes.size()); ++i) {
    const Link &link = mLinks.at(i);
    if (link.MicrophoneIP != micIp || link.MicrophoneModel != model || link.LinkType != QLatin1String("USB"))
      continue;
    qint64 &start = mVoiceStartTimes[static_cast<size_t>(i)][static_cast<size_t>(channel - 1)];
    if (event == QLatin1String("SoundStart")) {
      start = now();
    } else if (event == QLatin1String("SoundEnd")) {
      start = 0;
      if (mActiveSetChannel.value(kSet, -1) == i && mActiveSetChannel.value(kChannel, -1) == channel) {
        clearActiveSetChannel();
        // The return time of the link whose talk ended.
        const int seconds = link.ReturnToPreset0Time;
        if (seconds > 0 && !mGoPreset0Timer.isActive())
          mGoPreset0Timer.start(seconds * 1000);
      }
    }
  }
}

void PTZLink::onCheckLockGoPreset() {
  const qint64 time = now();
  if (mVoiceStartTimes.empty())
    return;
  int bestLink = -1;
  int bestChannel = -1;
  qint64 bestElapsed = 0;
  const int rows = qMin(mLinks.size(), static_cast<int>(mVoiceStartTimes.size()));
  for (int i = 0; i < rows; ++i) {
    const Link &link = mLinks.at(i);
    if (link.LinkEnable == 0)
      continue;
    if (link.MicrophoneModel == kZivu81 && link.GroupView == 1) {
      bestLink = i;
      bestChannel = 0;
      break;
    }
    for (int j = 0; j < kChannels; ++j) {
      const qint64 start = mVoiceStartTimes[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (start == 0)
        continue;
      const qint64 elapsed = time - start;
      if (elapsed > presetLockTime(link) && elapsed > bestElapsed) {
        bestElapsed = elapsed;
        bestLink = i;
        bestChannel = j;
      }
    }
  }
  if (bestLink == -1 || bestChannel == -1)
    return;
  mActiveSetChannel.insert(kSet, bestLink);
  mActiveSetChannel.insert(kChannel, bestChannel + 1);
  const Link &link = mLinks.at(bestLink);
  const int binding = bestChannel < link.Presets.size() ? link.Presets.at(bestChannel) : 0;
  if (link.MicrophoneModel != kZivu81) {
    if (binding <= 0)
      return;
    emit PTZLinkTriggerGoPreset(binding - 1, link.CameraID);
  } else if (!handOnTargets(link)) {
    return;
  }
  sendAnalytics(link, bestLink, bestChannel, binding);
  if (mGoPreset0Timer.isActive())
    mGoPreset0Timer.stop();
}

bool PTZLink::handOnTargets(const Link &link) {
  auto truncated = [](float v) { return static_cast<int>(v); };
  if (link.DualCameraEnable == 0) {
    if (mTargetPan == mSentPan && mTargetTilt == mSentTilt && mTargetZoom == mSentZoom)
      return false;
    mSentPan = mTargetPan;
    mSentTilt = mTargetTilt;
    mSentZoom = mTargetZoom;
    const int groupView = mCameraCalibrating == QLatin1String("checking") ? 1 : link.GroupView;
    emit PTZLinkTriggerGoPTZ(truncated(mTargetPan), truncated(mTargetTilt), truncated(mTargetZoom),
                             link.SelectedCamera, link.SelectedCamera, groupView, true, 1, false);
    return true;
  }
  if (mTargetPan == mSentPan && mTargetTilt == mSentTilt && mTargetZoom == mSentZoom &&
      mTargetPan2 == mSentPan2 && mTargetTilt2 == mSentTilt2 && mTargetZoom2 == mSentZoom2 &&
      mZAV2Mode == mSentZAV2Mode && mGoPTZCameraSN == mLastGoPTZCameraSN)
    return false;
  mSentPan = mTargetPan;
  mSentTilt = mTargetTilt;
  mSentZoom = mTargetZoom;
  mSentPan2 = mTargetPan2;
  mSentTilt2 = mTargetTilt2;
  mSentZoom2 = mTargetZoom2;
  const bool cameraChanged = mGoPTZCameraSN != mLastGoPTZCameraSN || mZAV2Mode != mSentZAV2Mode;
  mSentZAV2Mode = mZAV2Mode;
  mLastGoPTZCameraSN = mGoPTZCameraSN;
  auto sendFirst = [&](int groupView, int mode) {
    emit PTZLinkTriggerGoPTZ(truncated(mTargetPan), truncated(mTargetTilt), truncated(mTargetZoom),
                             link.SelectedCamera, mGoPTZCameraSN, groupView, mCameraTargetChanged, mode,
                             cameraChanged);
  };
  auto sendSecond = [&](int groupView, int mode) {
    emit PTZLinkTriggerGoPTZ(truncated(mTargetPan2), truncated(mTargetTilt2), truncated(mTargetZoom2),
                             mSecondCameraSN, mGoPTZCameraSN, groupView, mCameraTargetChanged, mode,
                             cameraChanged);
  };
  if (link.GroupView != 0) {
    sendFirst(link.GroupView, mZAV2Mode);
    sendSecond(link.GroupView, mZAV2Mode);
  } else if (mGoPTZCameraSN == link.SelectedCamera) {
    sendFirst(0, 1);
  } else if (mGoPTZCameraSN == mSecondCameraSN) {
    sendSecond(0, 1);
  }
  return true;
}

void PTZLink::sendAnalytics(const Link &link, int bestLink, int bestChannel, int binding) {
  const QString apiName = mCameraPort ? mCameraPort->apiCameraName(link.CameraID) : QString();
  const QString version = mCameraPort ? mCameraPort->cameraFwVersion(link.CameraID) : QString();
  const QString detail =
      QStringLiteral("set:%1, channel:%2, preset:%3, time:%4")
          .arg(bestLink + 1)
          .arg(bestChannel + 1)
          .arg(binding - 1)
          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
  const auto connection = connect(this, &PTZLink::sendCommand, mBigData, &BigData::receiveCommand);
  emit sendCommand(kProgramUserProcessEvent, QStringLiteral("audio"),
                   QStringLiteral("preset link trigger"), apiName, link.CameraID, version, detail, -1);
  disconnect(connection);
}

void PTZLink::onGoPreset0() { emit PTZLinkTriggerGoPreset(0, QString()); }

void PTZLink::onZIVU81GoPreset0() {
  QString first;
  QString second;
  for (const Link &link : mLinks) {
    if (link.MicrophoneModel == kZivu81) {
      first = link.SelectedCamera;
      second = link.SecondCameraSn;
    }
  }
  resetTracking(Reset::Preset0);
  emit PTZLinkTriggerGoPreset(0, first);
  emit PTZLinkTriggerGoPreset(0, second);
}

void PTZLink::onResetGoPTZ() {
  qDebug() << "onResetGoPTZ";
  resetTracking(Reset::Timeout);
}

void PTZLink::onVoiceStop() {
  // Behind the reports that came before it, at the time it came.
  const qint64 time = now();
  takeReport(
      [this, time] {
        mVoiceStopTime = time;
        endReport();
      },
      false);
}

void PTZLink::onThreeDAudioTracking(int on) {
  for (Link &link : mLinks)
    if (link.MicrophoneModel == kZivu81)
      link.LinkEnable = on;
}

void PTZLink::onGoPreset(int index, int preset) {
  if (index >= 0 && index < mCameraManagers.size())
    mCameraManagers.at(index)->SetPreset(preset);
}

// ---- the link database

void PTZLink::onAddNewLinkToDB(QString ID, QString CameraIP, QString CameraAccount,
                               QString CameraPassword, QString MicrophoneIP, QString LinkName,
                               QString MicrophoneModel, QString LinkType, int PresetTriggerTime,
                               int ReturnToPreset0Time) {
  const auto hasCamera = [&CameraIP](CameraConnectionManager *c) { return c->GetCameraIP() == CameraIP; };
  if (std::none_of(mCameraManagers.cbegin(), mCameraManagers.cend(), hasCamera)) {
    auto *camera = new CameraConnectionManager(CameraIP, CameraAccount, CameraPassword, this);
    mCameraManagers << camera;
    camera->LoginCamera();
  }
  const auto hasMicrophone = [&MicrophoneIP](const MicrophoneConnectionManager *m) {
    return m->ip() == MicrophoneIP;
  };
  if (std::none_of(mMicrophoneManagers.cbegin(), mMicrophoneManagers.cend(), hasMicrophone))
    addMicrophone(MicrophoneIP, QString(), 0, 0, 0);
  mDBTool->DBInsertLink(ID, QString(), LinkName, MicrophoneModel, LinkType, CameraIP, CameraAccount,
                        CameraPassword, MicrophoneIP, PresetTriggerTime, ReturnToPreset0Time,
                        QList<int>{0, 0, 0, 0, 0, 0, 0, 0}, 1);
  LoadLinks(mDBTool->DBGetLinks());
}

void PTZLink::onUpdateLinkToDB(QString ID, QString LinkName, QString MicrophoneModel, QString LinkType,
                               QString CameraIP, QString CameraAccount, QString CameraPassword,
                               QString MicrophoneIP, int PresetTriggerTime, int ReturnToPreset0Time,
                               QList<int> PresetBindingChannels, int LinkEnable) {
  mDBTool->DBUpdateLink(ID, QString(), LinkName, MicrophoneModel, LinkType, CameraIP, CameraAccount,
                        CameraPassword, MicrophoneIP, PresetTriggerTime, ReturnToPreset0Time,
                        PresetBindingChannels, LinkEnable);
  LoadLinks(mDBTool->DBGetLinks());
  LoadMicrophones(mLinks);
}

void PTZLink::onDeleteLinkFromDB(QString ID) {
  mDBTool->DBDeleteLink(ID);
  LoadLinks(mDBTool->DBGetLinks());
  LoadMicrophones(mLinks);
}

void PTZLink::onDatabaseModified(QString cameraId) {
  LoadLinks(mDBTool->DBGetLinks(cameraId));
  clearActiveSetChannel();
  LoadMicrophones(mLinks);
}

// ---- geometry

float PTZLink::pointToLineDistance(int x1, int y1, int x2, int y2, int px, int py) {
  const int a = y1 - y2;
  const int b = x2 - x1;
  const int c = x1 * y2 - y1 * x2;
  const float numerator = static_cast<float>(a) * static_cast<float>(px) +
                          static_cast<float>(b) * static_cast<float>(py) + static_cast<float>(c);
  const float squares = static_cast<float>(a) * static_cast<float>(a) + static_cast<float>(b) * static_cast<float>(b);
  if (squares == 0.0f)
    return 0.0f;
  return static_cast<float>(std::fabs(static_cast<double>(numerator)) / std::sqrt(static_cast<double>(squares)));
}

bool PTZLink::lineIntersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                               float y4, float &x, float &y) {
  if (x2 == x1 || x4 == x3)
    return false;
  const float k1 = (y2 - y1) / (x2 - x1);
  const float b1 = y1 - x1 * k1;
  const float k2 = (y4 - y3) / (x4 - x3);
  const float b2 = y3 - x3 * k2;
  if (k1 == k2)
    return false;
  x = (b2 - b1) / (k1 - k2);
  y = k1 * x + b1;
  return true;
}
