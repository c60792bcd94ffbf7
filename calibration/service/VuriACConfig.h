#pragma once

// The calibration service's fixed vocabulary: status words, languages and
// the address of its web page.

#include <QString>
#include <QStringList>

namespace VuriACConfig {

inline QString statusIdle() { return QStringLiteral("IDLE"); }
inline QString statusPreparing() { return QStringLiteral("PREPARING"); }
inline QString statusRunning() { return QStringLiteral("RUNNING"); }
inline QString statusProcessing() { return QStringLiteral("PROCESSING"); }
inline QString statusDone() { return QStringLiteral("DONE"); }
inline QString statusError() { return QStringLiteral("ERROR"); }
inline QString statusCancel() { return QStringLiteral("CANCEL"); }
inline QString statusUnknown() { return QStringLiteral("UNKNOWN"); }

inline QString autoStatusNone() { return QStringLiteral("NONE"); }
inline QString autoStatusPending() { return QStringLiteral("PENDING"); }
inline QString autoStatusDetecting1x() { return QStringLiteral("DETECTING_1X"); }
inline QString autoStatusDetecting2x() { return QStringLiteral("DETECTING_2X"); }
inline QString autoStatusPositioning() { return QStringLiteral("POSITIONING"); }
inline QString autoStatusCalibrated() { return QStringLiteral("CALIBRATED"); }
// The word of a target the run could not position.
inline QString autoStatusNotCalibrated() { return QStringLiteral("NOT_POSITIONED"); }
inline QString autoStatusNotLevel() { return QStringLiteral("NOT_LEVEL"); }
inline QString qrStatusDetecting() { return QStringLiteral("DETECTING"); }

inline QString defaultLanguage() { return QStringLiteral("en_us"); }
inline QStringList supportedLanguages()
{
    return {QStringLiteral("en_us"), QStringLiteral("zh_tw"), QStringLiteral("ja"),
            QStringLiteral("ko_kr"), QStringLiteral("fr_fr"), QStringLiteral("uk_ua")};
}

// %1 the port, %2 the page path.
inline QString vuriAcUrl() { return QStringLiteral("http://127.0.0.1:%1%2"); }
inline QString vuriAcPath() { return QStringLiteral("/VuriAC/VuriAC.html"); }

// The service's fixed ports; settings may move them (tests use free ports).
constexpr quint16 kHttpPort = 36690;
constexpr quint16 kMjpegBasePort = 36691;
constexpr int kMaxCameras = 3;
constexpr int kQrMinCount = 1;
constexpr int kQrMaxCount = 5;
constexpr int kQrDefaultCount = 4;

} // namespace VuriACConfig
