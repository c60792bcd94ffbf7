// Device descriptions of the simulated world, read from its JSON file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "hidchannel.h"
#include "isp.h"
#include "simdongle.h"
#include "vuridevices/capture.h"
#include "vuridevices/sim.h"

namespace vuridev::sim {

// Roles a field of a UVC control can play in the rendered picture.
enum class Role { None, Pan, Tilt, Zoom };

struct ControlDescription {
    int unit = 0;
    int selector = 0;
    int size = 0;          // wLength of the control
    int fieldSize = 0;     // bytes per field; the value is `size / fieldSize` fields
    bool isSigned = true;
    bool ranged = false;   // has min/max (SET_CUR clamps, GET_MIN/MAX answer)
    int rangedFields = 0;  // the leading fields that min/max cover
    bool readOnly = false;
    uint8_t info = 0x03;   // GET_INFO: supports GET and SET
    QByteArray min, max, res, def, cur;
    std::vector<Role> roles;  // per field
    bool isPreset = false;    // the device's "presetControl": writes save, recall or clear presets
};

struct AudioScopeDescription {
    bool present = false;
    int channels = 1;
    std::optional<float> volume;
    bool volumeSettable = true;
    std::optional<uint32_t> mute;
    bool muteSettable = true;
    // Per-channel volume controls, channel 1 first; a channel without one
    // holds no value.
    std::vector<std::optional<float>> channelVolumes;
    bool channelVolumeSettable = true;
    // The hardware service's virtual main volume and balance.
    std::optional<float> virtualMainVolume;
    bool virtualMainVolumeSettable = true;
    std::optional<float> balance;
    bool balanceSettable = true;
};

struct AudioDeviceDescription {
    QString uid;
    QString name;
    QString manufacturer;
    bool builtIn = false;
    float inputLevelDb = -20.0f;  // level of the tone a recording captures
    AudioScopeDescription input;
    AudioScopeDescription output;
};

// The serial firmware-update end of a camera: fixed-size blocks (command
// byte, payload length little-endian, zero-padded payload), the MD5 of the
// received file after its end, one progress byte per trigger or poll, and a
// restart once it reported 100.
struct SerialUpdateProfile {
    int block = 256;
    std::vector<int> progress{0, 50, 100};
    int rebootMs = 300;
    QString version;  // reported after the restart; empty keeps the old one
    QString fault;    // "", "bad-md5"
};

// The press moves of a PTZ camera: a relative pan/tilt control (pan
// direction, pan speed, tilt direction, tilt speed) and a relative zoom
// control (direction, digital zoom, speed) on one unit. A direction is 1,
// 0xFF (-1) or 0 (stop); a move runs at speed × the rate per second, in
// units of the control with that role, until the stop.
struct MoveProfile {
    int unit = 0;
    int panTiltSelector = -1;  // -1: none
    int zoomSelector = -1;
    double panPerSecond = 20;
    double tiltPerSecond = 20;
    double zoomPerSecond = 10;
};

struct DeviceDescription {
    QString id;
    QString kind;  // "camera", "speakerphone", "dongle", "virtualCamera"
    bool isUsb = true;  // false for a virtual camera: no USB device, no location
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint32_t locationId = 0;
    QString serialNumber;
    QString name;
    QString manufacturer;
    QString uniqueId;  // capture unique id
    QString modelId;

    bool hasVideo = false;
    std::vector<VideoFormat> formats;
    int activeFormat = 0;

    bool hasUvc = false;
    uint8_t videoControlInterface = 0;
    std::vector<ControlDescription> controls;
    std::vector<UvcFault> faults;
    std::optional<MoveProfile> moves;  // "moveControls": press moves of pan, tilt and zoom

    bool hasHid = false;
    QString hidProduct;
    bool hidEcho = true;
    // A camera leaves the bus on the restart command of a USB-mode change
    // (report 8, code 7) and comes back this much later.
    int restartMs = 2000;
    std::vector<HidReplyRule> hidRules;
    std::map<uint8_t, QByteArray> hidItems;  // audio-side feature items by id
    QJsonObject hidOptions;                  // named options of the JSON channel
    std::optional<AutoTuneScript> autoTune;    // scripted auto-tune of a speakerphone
    std::optional<DongleScript> dongle;        // the link dongle's command set and nearby devices

    bool hasSerial = false;
    std::vector<HidReplyRule> serialRules;  // same matching as HID replies; no delay
    std::optional<SerialUpdateProfile> serialUpdate;  // takes firmware over its serial port

    std::optional<AudioDeviceDescription> audio;
    std::optional<IspProfile> isp;  // the camera takes firmware files over its extension unit
};

struct WorldDescription {
    std::vector<DeviceDescription> devices;
    std::vector<AudioDeviceDescription> audioDevices;  // devices that are not USB devices of the file
    QString defaultInputUid;
    QString defaultOutputUid;
    AuthorizationStatus videoAuthorization = AuthorizationStatus::Authorized;
    AuthorizationStatus audioAuthorization = AuthorizationStatus::Authorized;
};

// Parse errors name the device and the field.
std::optional<DeviceDescription> parseDevice(const QJsonObject &json, QString *error);
std::optional<WorldDescription> parseWorld(const QByteArray &json, QString *error);

// Little-endian encoding of `value` into `size` bytes.
QByteArray encodeLittleEndian(int64_t value, int size);
int64_t decodeLittleEndian(const char *bytes, int size, bool isSigned);

}  // namespace vuridev::sim
