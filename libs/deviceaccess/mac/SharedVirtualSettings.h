#pragma once

#include <QString>
#include <QVariantMap>

// The suite's shared virtual-camera settings ("VirtualZudSettings.plist" in
// the shared preferences folder): the sources and modes that the main
// program, the calibration service and the RTSP assistant agree on. Other
// processes read the file without a lock, so it is only ever replaced whole.
// Every reader reads the whole file at each use; a missing file or key reads
// as false, 0 or no list.
namespace sharedvirtualsettings {

// Keys of the store.
inline constexpr char kRtspEnable[] = "rtsp_enable";
inline constexpr char kRtspUrl[] = "rtsp_url";
inline constexpr char kKeystoneCorrectionEnable[] = "keystone_correction_enable";
inline constexpr char kSmartDirectorSetting[] = "smart_director_setting";
inline constexpr char kSmartDirectorEnable[] = "smart_director_enable";
inline constexpr char kSmartDirectorUvcEnable[] = "smart_director_uvc_enable";
inline constexpr char kSmartDirectorLayout[] = "smart_director_layout";
inline constexpr char kSmartDirectorTypeSequence[] = "smart_director_type_sequence";
inline constexpr char kSmartDirectorUrls[] = "smart_director_urls";

QString filePath();
QVariantMap load();

// The single writer (modifyPlistOfVirtualSetting): merges keyValues into the
// stored dictionary (a dictionary value merges key by key into a stored
// dictionary; anything else replaces), stores "rtsp_url" encrypted, replaces
// the file and sends the whole dictionary to the virtual-camera service.
void modify(const QVariantMap &keyValues);

// A boolean of the "smart_director_setting" dictionary; false when absent.
bool smartDirectorFlag(const char *key);
QStringList smartDirectorList(const char *key);

// The stored form of "rtsp_url" and back. The password comes from the native
// setting "VirtualCamera/UrlPassword" of Vuri/Razoza; the RTSP assistant
// reads the same setting.
QString encryptUrl(const QString &url);
// A value as logs show it: network addresses without their login.
QString describeForLog(const QVariant &value);
QString decryptUrl(const QString &stored);

}  // namespace sharedvirtualsettings
