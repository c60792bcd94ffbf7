#include "UiZivuACAutoManager.h"

#include "CgiResponseBuilder.h"
#include "IfACCamera.h"
#include "ServiceOptions.h"
#include "UiZivuACAuto.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace {

constexpr int kQuitDelayMs = 200;
constexpr int kFullRate = 30, kReducedRate = 15;

int clampTargetCount(int n)
{
    return n <= 0 ? VuriACConfig::kQrDefaultCount : qBound(VuriACConfig::kQrMinCount, n, VuriACConfig::kQrMaxCount);
}

} // namespace

UiZivuACAutoManager::UiZivuACAutoManager(QObject *parent) : UiZivuACAutoManager(VuriACConfig::kQrDefaultCount, parent) {}

UiZivuACAutoManager::UiZivuACAutoManager(int qrTargetCount, QObject *parent)
    : UiZivuACAutoManager(qrTargetCount, QStringList(), false, VuriACConfig::defaultLanguage(), parent)
{
}

UiZivuACAutoManager::UiZivuACAutoManager(int qrTargetCount, const QStringList &cameraSNs, bool debug,
                                         const QString &lang, QObject *parent)
    : QObject(parent),
      mQrTargetCount(clampTargetCount(qrTargetCount)),
      mCameraSNs(cameraSNs),
      mDebug(debug),
      mLang(normalizeLanguage(lang))
{
}

UiZivuACAutoManager::~UiZivuACAutoManager() { clearChannels(); }

void UiZivuACAutoManager::setPorts(quint16 httpPort, quint16 mjpegBasePort)
{
    mHttpPort = httpPort;
    mMjpegBasePort = mjpegBasePort;
}

void UiZivuACAutoManager::setAppStatus(AppStatus status, const QString &reason)
{
    mAppStatus = status;
    mLastAppReason = status == ERROR ? CgiResponseBuilder::normalizeErrorReason(reason) : reason;
}

QString UiZivuACAutoManager::appStatusString() const
{
    switch (mAppStatus) {
    case IDLE: return VuriACConfig::statusIdle();
    case PREPARING: return VuriACConfig::statusPreparing();
    case PROCESSING: return VuriACConfig::statusProcessing();
    case CANCEL: return VuriACConfig::statusCancel();
    case DONE: return VuriACConfig::statusDone();
    default: return VuriACConfig::statusError();
    }
}

QString UiZivuACAutoManager::modeForChannelCount(int n)
{
    return n < 1 ? QStringLiteral("none") : (n == 1 ? QStringLiteral("single") : QStringLiteral("multi"));
}

QList<IfCameraInfo> UiZivuACAutoManager::selectedCameraInfos(const QList<IfCameraInfo> &available, bool *ok)
{
    *ok = true;
    if (mCameraSNs.isEmpty())
        return available.mid(0, VuriACConfig::kMaxCameras);
    QList<IfCameraInfo> selected;
    QStringList missing;
    for (const QString &sn : mCameraSNs) {
        auto match = std::find_if(available.begin(), available.end(), [&](const IfCameraInfo &i) { return i.sn == sn; });
        if (match == available.end())
            missing << sn;
        else
            selected << *match;
    }
    if (missing.isEmpty())
        return selected;
    *ok = false;
    mLastInitReason = QStringLiteral("ERROR_CAMERA_SN_NOT_FOUND");
    QStringList serials;
    for (const IfCameraInfo &info : available)
        serials << info.sn;
    qWarning() << "[VuriACApp] requested camera SN not found:" << missing << "available=" << serials;
    return {};
}

bool UiZivuACAutoManager::initialize()
{
    if (!mChannels.empty())
        return true;
    QList<IfCameraInfo> available;
    {
        IfACCamera lister;
        available = lister.availableCameras();
    }
    bool ok = true;
    const QList<IfCameraInfo> selection = selectedCameraInfos(available, &ok);
    if (!ok) {
        mMode = QStringLiteral("none");
        setAppStatus(ERROR, mLastInitReason);
        return false;
    }
    if (selection.isEmpty()) {
        mMode = QStringLiteral("none");
        mLastInitReason = QStringLiteral("ERROR_NO_CAMERA");
        setAppStatus(ERROR, mLastInitReason);
        qWarning() << "[VuriACApp] no available Vuri camera";
        return false;
    }
    const int rate = selection.size() < VuriACConfig::kMaxCameras ? kFullRate : kReducedRate;
    std::vector<UiZivuACAuto *> created;
    for (int i = 0; i < selection.size(); ++i) {
        IfCameraInfo info = selection.at(i);
        info.slot = i;
        const quint16 port = mMjpegBasePort == 0 ? 0 : quint16(mMjpegBasePort + i);
        UiZivuACAuto *channel = createChannel(QStringLiteral("zud%1").arg(i + 1), info, port, i + 1, rate);
        if (!channel) {
            qDeleteAll(created);
            created.clear();
            break;
        }
        created.push_back(channel);
    }
    if (int(created.size()) != selection.size()) {
        mMode = QStringLiteral("none");
        mLastInitReason = QStringLiteral("ERROR_OPEN_CAMERA_FAILED");
        setAppStatus(ERROR, mLastInitReason);
        return false;
    }
    mChannels = created;
    for (UiZivuACAuto *channel : mChannels)
        channel->setMultiCameraThrottleEnabled(mChannels.size() >= size_t(VuriACConfig::kMaxCameras));
    mMode = modeForChannelCount(int(mChannels.size()));
    mLastInitReason = QStringLiteral("OK");
    if (mAppStatus == ERROR && mRunningCams.isEmpty())
        setAppStatus(IDLE, QStringLiteral("OK"));
    qInfo() << "[VuriACApp]" << mMode << "camera mode initialized:" << mChannels.size() << "camera(s)";
    return true;
}

UiZivuACAuto *UiZivuACAutoManager::createChannel(const QString &id, const IfCameraInfo &info, quint16 mjpegPort,
                                                 int channelNumber, int startupFrameRate)
{
    auto *channel = new UiZivuACAuto(id, info, mjpegPort, channelNumber, mQrTargetCount, mDebug, this);
    channel->setStartupFrameRate(startupFrameRate);
    channel->setVisionFactory(mVision);
    if (!channel->initialize()) {
        qWarning() << "[VuriACApp] channel initialization failed" << id << info.name << info.sn;
        delete channel;
        return nullptr;
    }
    connect(channel, &UiZivuACAuto::prepareFinished, this, &UiZivuACAutoManager::onChannelPrepareFinished);
    connect(channel, &UiZivuACAuto::burstRequestedChanged, this, &UiZivuACAutoManager::onChannelBurstRequestedChanged);
    return channel;
}

UiZivuACAuto *UiZivuACAutoManager::channelForZud(const QString &zud) const
{
    if (mChannels.empty())
        return nullptr;
    QString id = zud.trimmed().toLower();
    bool isNumber = false;
    const int n = id.toInt(&isNumber, 10);
    if (id.isEmpty())
        id = QStringLiteral("zud1");
    else if (isNumber && n > 0)
        id = QStringLiteral("zud%1").arg(n);
    for (UiZivuACAuto *channel : mChannels) {
        if (channel->cameraId() == id)
            return channel;
    }
    return nullptr;
}

QString UiZivuACAutoManager::handleCommand(const QString &actionText, const QString &zud)
{
    const QString action = actionText.trimmed().toLower();
    if (action == QLatin1String("getcameralist"))
        return cameraListResponse();
    if (action == QLatin1String("getlang"))
        return langResponse();
    if (action == QLatin1String("getappstatus"))
        return appStatusResponse(QString(), true);
    if (action == QLatin1String("closeapp"))
        return closeAppResponse();
    if (action == QLatin1String("getacresult"))
        return acAutoResultResponse(zud);

    if (zud.trimmed().toLower() == QLatin1String("all")) {
        if (action == QLatin1String("startac"))
            return startChannelsAsync(mChannels);
        if (action == QLatin1String("stopac")) {
            const AppStatus before = mAppStatus;
            stopAllChannels();
            if (before == PREPARING || before == PROCESSING)
                setAppStatus(CANCEL, QStringLiteral("OK"));
            return jsonResponse(QStringLiteral("OK"), true);
        }
        return jsonResponse(QStringLiteral("ERROR_UNSUPPORTED_CAMERA_TARGET"), false);
    }

    UiZivuACAuto *channel = channelForZud(zud);
    // An unknown camera is the request's error; it does not end the run the
    // service is reporting on.
    if (!channel)
        return jsonResponse(QStringLiteral("ERROR_CAMERA_NOT_FOUND"), false);
    if (action == QLatin1String("startac"))
        return startChannelsAsync({channel});
    const QString reply = channel->handleCommand(action);
    if (action == QLatin1String("stopac")) {
        mRunningCams.remove(channel->cameraId());
        clearBurstStateForCamera(channel->cameraId());
        // The other cameras of a run may go on; the run is cancelled only
        // when none of them is left.
        if (mAppStatus == PREPARING || (mAppStatus == PROCESSING && mRunningCams.isEmpty()))
            setAppStatus(CANCEL, QStringLiteral("OK"));
        if (mQuitRequested && !anyChannelPreparing())
            scheduleQuit();
    }
    return reply;
}

QString UiZivuACAutoManager::startChannelsAsync(const std::vector<UiZivuACAuto *> &targets)
{
    if (mChannels.empty() || targets.empty()) {
        setAppStatus(ERROR, QStringLiteral("ERROR_CAMERA_NOT_FOUND"));
        return jsonResponse(QStringLiteral("ERROR_CAMERA_NOT_FOUND"), false);
    }
    if (mAppStatus == PREPARING || mAppStatus == PROCESSING || anyChannelPreparing())
        return jsonResponse(QStringLiteral("OK"), true);
    setAppStatus(PREPARING, QStringLiteral("OK"));
    mRunningCams.clear();
    mStartCams.clear();
    mPendingPrepareCams.clear();
    resetAcThrottleForStart(int(targets.size()));
    for (UiZivuACAuto *target : targets) {
        mStartCams.insert(target->cameraId());
        mPendingPrepareCams.insert(target->cameraId());
    }
    qDebug().noquote() << "\x1b[96m[UiZivuACAutoManager] prepare PTZ reset pass before ACSync init: targetCount="
                       << targets.size() << "\x1b[0m";
    for (UiZivuACAuto *target : targets) {
        if (!target->moveToPrepareStartPTZ())
            qDebug().noquote() << "\x1b[91m[UiZivuACAutoManager] prepare PTZ reset command failed: camera="
                               << target->cameraId().toUpper() << "\x1b[0m";
    }
    for (UiZivuACAuto *target : targets) {
        if (!target->startPrepareACAsync(false)) {
            stopAllChannels();
            setAppStatus(ERROR, QStringLiteral("ERROR_PREPARE_FAILED"));
            return jsonResponse(QStringLiteral("ERROR_PREPARE_FAILED"), false);
        }
    }
    return jsonResponse(QStringLiteral("OK"), true);
}

void UiZivuACAutoManager::onChannelPrepareFinished(const QString &cameraId, bool ok, bool canceled)
{
    if (!mStartCams.contains(cameraId)) {
        if (mQuitRequested && !anyChannelPreparing())
            scheduleQuit();
        return;
    }
    mPendingPrepareCams.remove(cameraId);
    if (canceled) {
        if (!mPendingPrepareCams.isEmpty())
            return;
        mStartCams.clear();
        if (mAppStatus == PREPARING)
            setAppStatus(CANCEL, QStringLiteral("OK"));
    } else if (!ok) {
        stopAllChannels();
        setAppStatus(ERROR, QStringLiteral("ERROR_PREPARE_FAILED"));
    } else {
        if (!mPendingPrepareCams.isEmpty())
            return;
        std::vector<UiZivuACAuto *> started;
        mRunningCams.clear();
        for (UiZivuACAuto *channel : mChannels) {
            if (!mStartCams.contains(channel->cameraId()))
                continue;
            if (!channel->startPreparedScan(1, true)) {
                stopAllChannels();
                setAppStatus(ERROR, QStringLiteral("ERROR_START_SCAN_FAILED"));
                started.clear();
                break;
            }
            mRunningCams.insert(channel->cameraId());
            started.push_back(channel);
        }
        if (!started.empty()) {
            updateAcThrottleProfiles();
            for (UiZivuACAuto *channel : started)
                channel->resumeRunZivuACScan();
            mStartCams.clear();
            setAppStatus(PROCESSING, QStringLiteral("OK"));
            return;
        }
    }
    if (mQuitRequested)
        scheduleQuit();
}

void UiZivuACAutoManager::stopAllChannels()
{
    for (UiZivuACAuto *channel : mChannels)
        channel->stopAC();
    mRunningCams.clear();
    mStartCams.clear();
    mPendingPrepareCams.clear();
    mBurstRequesters.clear();
    mBurstOwner.clear();
    mActiveZudCount = 1;
    updateAcThrottleProfiles();
}

bool UiZivuACAutoManager::anyChannelPreparing() const
{
    return std::any_of(mChannels.begin(), mChannels.end(), [](UiZivuACAuto *c) { return c->isPreparing(); });
}

void UiZivuACAutoManager::updateDoneStateFromChannels()
{
    if (mAppStatus != PROCESSING || mRunningCams.isEmpty())
        return;
    for (const QString &id : mRunningCams) {
        UiZivuACAuto *channel = channelForZud(id);
        if (!channel)
            return;
        channel->refreshAutoStatusState();
        if (!channel->isDone())
            return;
        clearBurstStateForCamera(id);
    }
    setAppStatus(DONE, QStringLiteral("OK"));
}

void UiZivuACAutoManager::requestCloseApp()
{
    mQuitRequested = true;
    const AppStatus before = mAppStatus;
    stopAllChannels();
    if (before == PREPARING || before == PROCESSING)
        setAppStatus(CANCEL, QStringLiteral("OK"));
    if (anyChannelPreparing())
        return;
    scheduleQuit();
}

void UiZivuACAutoManager::scheduleQuit()
{
    QTimer::singleShot(kQuitDelayMs, QCoreApplication::instance(), &QCoreApplication::quit);
}

void UiZivuACAutoManager::clearChannels()
{
    for (UiZivuACAuto *channel : mChannels)
        delete channel;
    mChannels.clear();
    mRunningCams.clear();
    mBurstRequesters.clear();
    mBurstOwner.clear();
    mActiveZudCount = 1;
}
