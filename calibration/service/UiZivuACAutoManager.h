#pragma once

// The calibration service's controller: it opens up to three cameras as
// channels "zud1" to "zud3" on the first request that needs them, keeps the
// application status that the main program polls, turns the HTTP actions
// into channel operations and JSON replies, starts and stops runs, shares
// the engine frame rate between the channels and quits after "closeapp".
// Main thread only.

#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

#include "VuriACConfig.h"

class UiZivuACAuto;
class ZivuVisionFactory;
struct IfCameraInfo;

class UiZivuACAutoManager : public QObject {
public:
    enum AppStatus : int { IDLE = 0, PREPARING = 1, PROCESSING = 2, CANCEL = 3, DONE = 4, ERROR = 5 };

    explicit UiZivuACAutoManager(QObject *parent = nullptr);
    UiZivuACAutoManager(int qrTargetCount, QObject *parent);
    UiZivuACAutoManager(int qrTargetCount, const QStringList &cameraSNs, bool debug, const QString &lang,
                        QObject *parent = nullptr);
    ~UiZivuACAutoManager() override;

    // Ports the replies advertise and the channels' streams use; a stream
    // base port of 0 lets the system choose each stream's port.
    void setPorts(quint16 httpPort, quint16 mjpegBasePort);
    // The vision workers of the channels' engines (null: the library's).
    void setVisionFactory(std::shared_ptr<ZivuVisionFactory> vision) { mVision = std::move(vision); }

    bool initialize();
    QString handleCommand(const QString &action, const QString &zud);
    QString debugGetPTZResponse(const QString &zud);
    QString debugSetPTZRatioResponse(const QString &zud, int pan, int tilt, int zoom, int framing);

    void onChannelPrepareFinished(const QString &cameraId, bool ok, bool canceled);
    void onChannelBurstRequestedChanged(const QString &cameraId, bool requested);
    void requestCloseApp();
    void scheduleQuit();

    AppStatus appStatus() const { return mAppStatus; }
    QString appStatusString() const;
    const std::vector<UiZivuACAuto *> &channels() const { return mChannels; }
    QString burstOwner() const { return mBurstOwner; }
    UiZivuACAuto *channelForZud(const QString &zud) const;
    static QString modeForChannelCount(int n);

    // Frame-rate profiles (burst ownership).
    void updateAcThrottleProfiles();
    void resetAcThrottleForStart(int cameraCount);
    void clearBurstStateForCamera(const QString &cameraId);

    // Reply texts.
    QString jsonResponse(const QString &reason, bool ok) const;
    QString cameraListResponse() const;
    QString langResponse() const;
    QString appStatusResponse(const QString &reason, bool ok);
    QString closeAppResponse();
    QString acAutoResultResponse(const QString &zud);

private:
    QList<IfCameraInfo> selectedCameraInfos(const QList<IfCameraInfo> &available, bool *ok);
    UiZivuACAuto *createChannel(const QString &id, const IfCameraInfo &info, quint16 mjpegPort, int channelNumber,
                                int startupFrameRate);
    QString startChannelsAsync(const std::vector<UiZivuACAuto *> &targets);
    void stopAllChannels();
    bool anyChannelPreparing() const;
    void updateDoneStateFromChannels();
    void setAppStatus(AppStatus status, const QString &reason);
    void clearChannels();

    std::vector<UiZivuACAuto *> mChannels;
    QSet<QString> mRunningCams;
    QSet<QString> mStartCams;
    QSet<QString> mPendingPrepareCams;
    QSet<QString> mBurstRequesters;
    QString mBurstOwner;
    int mActiveZudCount = 1;
    QString mMode = QStringLiteral("none");
    QString mLastInitReason = QStringLiteral("ERROR_NOT_INITIALIZED");
    AppStatus mAppStatus = IDLE;
    QString mLastAppReason = QStringLiteral("OK");
    bool mQuitRequested = false;
    int mQrTargetCount;
    QStringList mCameraSNs;
    bool mDebug = false;
    QString mLang;
    std::shared_ptr<ZivuVisionFactory> mVision;
    quint16 mHttpPort = VuriACConfig::kHttpPort;
    quint16 mMjpegBasePort = VuriACConfig::kMjpegBasePort;
};
