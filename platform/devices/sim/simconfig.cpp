#include "simconfig.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "vuridevices/backend.h"
#include "vuridevices/usb.h"

namespace vuridev::sim {

QByteArray encodeLittleEndian(int64_t value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size && i < 8; ++i)
        bytes[i] = char(uint64_t(value) >> (8 * i));
    return bytes;
}

int64_t decodeLittleEndian(const char *bytes, int size, bool isSigned)
{
    uint64_t value = 0;
    const int n = std::min(size, 8);
    for (int i = 0; i < n; ++i)
        value |= uint64_t(uint8_t(bytes[i])) << (8 * i);
    if (isSigned && n > 0 && n < 8 && (value >> (8 * n - 1)) & 1)
        value |= ~uint64_t(0) << (8 * n);
    return int64_t(value);
}

namespace {

// Parse helpers report into one error text with the place of the fault.
struct Parser {
    QString where;
    QString *error;

    bool fail(const QString &what)
    {
        if (error)
            *error = where + ": " + what;
        return false;
    }

    // A number, or a text "0x..." in hexadecimal.
    bool integer(const QJsonValue &v, const char *field, int64_t &out)
    {
        if (v.isDouble()) {
            out = int64_t(v.toDouble());
            return true;
        }
        if (v.isString()) {
            bool ok = false;
            const QString s = v.toString();
            out = s.startsWith("0x") ? s.mid(2).toLongLong(&ok, 16) : s.toLongLong(&ok, 10);
            if (ok)
                return true;
        }
        return fail(QString("\"%1\" is not an integer").arg(field));
    }

    bool optionalInteger(const QJsonObject &o, const char *field, int64_t &out)
    {
        return !o.contains(field) || integer(o.value(field), field, out);
    }

    // A control value: an integer, an array of field integers, or a text of
    // hexadecimal bytes. The result has exactly `size` bytes.
    bool value(const QJsonValue &v, const char *field, int size, int fieldSize, QByteArray &out)
    {
        if (v.isArray()) {
            out.clear();
            for (const QJsonValue &e : v.toArray()) {
                int64_t n = 0;
                if (!integer(e, field, n))
                    return false;
                out += encodeLittleEndian(n, fieldSize);
            }
        } else if (v.isString() && !v.toString().startsWith("0x")) {
            out = QByteArray::fromHex(v.toString().toLatin1());
            if (out.toHex() != v.toString().toLatin1().toLower())
                return fail(QString("\"%1\" is not hexadecimal bytes").arg(field));
        } else {
            int64_t n = 0;
            if (!integer(v, field, n))
                return false;
            out = encodeLittleEndian(n, fieldSize);  // the first field
        }
        if (out.size() > size)
            return fail(QString("\"%1\" is longer than the control (%2 bytes)").arg(field).arg(size));
        out.append(QByteArray(size - out.size(), '\0'));
        return true;
    }
};

template <typename T, size_t N>
std::optional<T> lookup(const std::pair<const char *, T> (&table)[N], const QString &name)
{
    for (const auto &[key, value] : table) {
        if (name == QLatin1String(key))
            return value;
    }
    return std::nullopt;
}

const std::pair<const char *, int> kRequestNames[] = {
    {"SET_CUR", uvc::SET_CUR}, {"GET_CUR", uvc::GET_CUR}, {"GET_MIN", uvc::GET_MIN},
    {"GET_MAX", uvc::GET_MAX}, {"GET_RES", uvc::GET_RES}, {"GET_LEN", uvc::GET_LEN},
    {"GET_INFO", uvc::GET_INFO}, {"GET_DEF", uvc::GET_DEF}, {"OPEN", UvcFault::kOpenRequest},
};

const std::pair<const char *, FaultKind> kFaultNames[] = {
    {"notResponding", FaultKind::NotResponding}, {"stall", FaultKind::Stall},
    {"overrun", FaultKind::Overrun},             {"underrun", FaultKind::Underrun},
    {"exclusiveAccess", FaultKind::ExclusiveAccess}, {"unplug", FaultKind::Unplug},
};

const std::pair<const char *, AuthorizationStatus> kAuthorizationNames[] = {
    {"notDetermined", AuthorizationStatus::NotDetermined}, {"restricted", AuthorizationStatus::Restricted},
    {"denied", AuthorizationStatus::Denied}, {"authorized", AuthorizationStatus::Authorized},
};

bool parseControl(Parser &p, const QJsonObject &o, ControlDescription &c)
{
    int64_t unit = 0, selector = 0, size = 0, fieldSize = 0;
    if (!p.integer(o.value("unit"), "unit", unit) ||
        !p.integer(o.value("selector"), "selector", selector) ||
        !p.integer(o.value("size"), "size", size))
        return false;
    if (unit < 0 || unit > 255 || selector < 0 || selector > 255)
        return p.fail("\"unit\" and \"selector\" must be 0 to 255");
    if (size <= 0 || size > 4096)
        return p.fail("\"size\" must be 1 to 4096");
    fieldSize = std::min<int64_t>(size, 4);
    if (!p.optionalInteger(o, "fieldSize", fieldSize))
        return false;
    if (fieldSize <= 0 || fieldSize > 8 || fieldSize > size)
        return p.fail("\"fieldSize\" must be 1 to 8 and not above \"size\"");
    c.unit = int(unit);
    c.selector = int(selector);
    c.size = int(size);
    c.fieldSize = int(fieldSize);
    c.isSigned = !o.value("unsigned").toBool(false);
    c.readOnly = o.value("readOnly").toBool(false);
    int64_t info = 0x03;
    if (!p.optionalInteger(o, "info", info))
        return false;
    c.info = uint8_t(info);

    c.ranged = o.contains("min") && o.contains("max");
    if (o.contains("min") != o.contains("max"))
        return p.fail("a control needs both \"min\" and \"max\" or neither");
    const std::pair<const char *, QByteArray *> values[] = {
        {"min", &c.min}, {"max", &c.max}, {"res", &c.res}, {"def", &c.def}, {"cur", &c.cur}};
    for (const auto &[name, target] : values) {
        if (o.contains(name) && !p.value(o.value(name), name, c.size, c.fieldSize, *target))
            return false;
    }
    if (c.ranged) {
        // Only the fields the range names are clamped; the rest of a long
        // control (reserved bytes) is kept as written.
        const QJsonValue min = o.value("min");
        c.rangedFields = min.isArray() ? min.toArray().size()
                         : min.isString() && !min.toString().startsWith("0x") ? c.size / c.fieldSize
                                                                              : 1;
        if (c.res.isEmpty()) {
            for (int field = 0; field < c.rangedFields; ++field)
                c.res += encodeLittleEndian(1, c.fieldSize);
            c.res.append(QByteArray(c.size - c.res.size(), '\0'));
        }
    }
    if (c.def.isEmpty())
        c.def = c.cur.isEmpty() ? (c.ranged ? c.min : QByteArray(c.size, '\0')) : c.cur;
    if (c.cur.isEmpty())
        c.cur = c.def;

    const QJsonValue roles = o.value("role");
    const QJsonArray roleList = roles.isArray() ? roles.toArray()
                                : roles.isUndefined() ? QJsonArray() : QJsonArray{roles};
    for (const QJsonValue &r : roleList) {
        const QString name = r.toString();
        if (name == "pan")
            c.roles.push_back(Role::Pan);
        else if (name == "tilt")
            c.roles.push_back(Role::Tilt);
        else if (name == "zoom")
            c.roles.push_back(Role::Zoom);
        else
            return p.fail("\"role\" must be \"pan\", \"tilt\" or \"zoom\"");
    }
    return true;
}

// The control at `unit` and `selector`, added as a plain control of `size`
// zero bytes when the list has none there. Null, with the error set, for a
// place outside 0 to 255 or a listed control shorter than `size`.
ControlDescription *controlAt(Parser &p, std::vector<ControlDescription> &controls, int64_t unit, int64_t selector,
                              int size, const char *what)
{
    auto it = std::find_if(controls.begin(), controls.end(), [&](const ControlDescription &c) {
        return c.unit == unit && c.selector == selector;
    });
    if (it != controls.end()) {
        if (it->size >= size)
            return &*it;
        p.fail(QString("the \"%1\" needs a \"size\" of %2 or more").arg(what).arg(size));
        return nullptr;
    }
    if (unit < 0 || unit > 255 || selector < 0 || selector > 255) {
        p.fail(QString("\"%1\" \"unit\" and \"selector\" must be 0 to 255").arg(what));
        return nullptr;
    }
    ControlDescription c;
    c.unit = int(unit);
    c.selector = int(selector);
    c.size = c.fieldSize = size;
    c.def = c.cur = QByteArray(size, '\0');
    return &*controls.insert(controls.end(), c);
}

// Marks the control that takes preset commands.
bool parsePresetControl(Parser &p, const QJsonObject &o, std::vector<ControlDescription> &controls)
{
    int64_t unit = 0, selector = 0;
    if (!p.integer(o.value("unit"), "presetControl unit", unit) ||
        !p.integer(o.value("selector"), "presetControl selector", selector))
        return false;
    ControlDescription *c = controlAt(p, controls, unit, selector, 3, "presetControl");
    if (!c)
        return false;
    c->isPreset = true;
    return true;
}

// The press-move controls and their rates, added to the controls when the
// list lacks them.
bool parseMoveControls(Parser &p, const QJsonObject &o, std::vector<ControlDescription> &controls,
                       MoveProfile &moves)
{
    int64_t unit = 0, panTilt = -1, zoom = -1;
    if (!p.integer(o.value("unit"), "moveControls unit", unit) || !p.optionalInteger(o, "panTilt", panTilt) ||
        !p.optionalInteger(o, "zoom", zoom))
        return false;
    if ((panTilt >= 0 && !controlAt(p, controls, unit, panTilt, 4, "moveControls")) ||
        (zoom >= 0 && !controlAt(p, controls, unit, zoom, 3, "moveControls")))
        return false;
    moves.unit = int(unit);
    moves.panTiltSelector = int(panTilt);
    moves.zoomSelector = int(zoom);
    const QJsonObject rates = o.value("perSecond").toObject();
    const std::pair<const char *, double *> fields[] = {
        {"pan", &moves.panPerSecond}, {"tilt", &moves.tiltPerSecond}, {"zoom", &moves.zoomPerSecond}};
    for (const auto &[name, rate] : fields) {
        const QJsonValue v = rates.value(name);
        if (v.isUndefined())
            continue;
        if (!v.isDouble() || v.toDouble() < 0)
            return p.fail(QString("\"perSecond\" \"%1\" must be a number of 0 or more").arg(name));
        *rate = v.toDouble();
    }
    return true;
}

bool parseFault(Parser &p, const QJsonObject &o, UvcFault &f)
{
    int64_t unit = -1, selector = -1, count = 1;
    if (!p.optionalInteger(o, "unit", unit) || !p.optionalInteger(o, "selector", selector) ||
        !p.optionalInteger(o, "count", count))
        return false;
    f.unit = int(unit);
    f.selector = int(selector);
    f.count = int(count);
    f.request = -1;
    if (o.contains("request")) {
        const QString name = o.value("request").toString();
        const auto request = lookup(kRequestNames, name);
        if (!request)
            return p.fail("unknown \"request\" " + name);
        f.request = *request;
    }
    const QString kind = o.value("result").toString();
    const auto fault = lookup(kFaultNames, kind);
    if (!fault)
        return p.fail("unknown fault \"result\" " + kind);
    f.kind = *fault;
    return true;
}

bool parseHidRule(Parser &p, const QJsonObject &o, HidReplyRule &r)
{
    r.match = QByteArray::fromHex(o.value("match").toString().toLatin1());
    if (r.match.isEmpty())
        return p.fail("a HID reply needs \"match\" bytes in hexadecimal");
    const QJsonValue reply = o.value("reply");
    const QJsonArray replies = reply.isArray() ? reply.toArray() : QJsonArray{reply};
    for (const QJsonValue &v : replies) {
        if (v.isUndefined() || v.isNull())
            continue;
        r.replies.append(QByteArray::fromHex(v.toString().toLatin1()));
    }
    int64_t delay = 0, count = -1;
    if (!p.optionalInteger(o, "delayMs", delay) || !p.optionalInteger(o, "count", count))
        return false;
    r.delayMs = int(delay);
    r.count = int(count);
    return true;
}

bool parseScope(Parser &p, const QJsonObject &o, AudioScopeDescription &s)
{
    s.present = true;
    int64_t channels = 1;
    if (!p.optionalInteger(o, "channels", channels))
        return false;
    if (channels < 1 || channels > 8)
        return p.fail("\"channels\" must be 1 to 8");
    s.channels = int(channels);
    if (o.contains("volume")) {
        const double volume = o.value("volume").toDouble(-1);
        if (volume < 0 || volume > 1)
            return p.fail("\"volume\" must be 0.0 to 1.0");
        s.volume = float(volume);
    }
    s.volumeSettable = o.value("volumeSettable").toBool(true);
    if (o.contains("mute"))
        s.mute = uint32_t(o.value("mute").toInt());
    s.muteSettable = o.value("muteSettable").toBool(true);
    auto level = [&](const char *key, std::optional<float> &out) {
        if (!o.contains(key))
            return true;
        const double v = o.value(key).toDouble(-1);
        if (v < 0 || v > 1)
            return p.fail(QString("\"%1\" must be 0.0 to 1.0").arg(key));
        out = float(v);
        return true;
    };
    if (o.contains("channelVolumes")) {
        const QJsonArray list = o.value("channelVolumes").toArray();
        if (list.size() > s.channels)
            return p.fail("\"channelVolumes\" lists more channels than \"channels\"");
        for (const QJsonValue &v : list) {
            if (v.isNull()) {
                s.channelVolumes.push_back(std::nullopt);
                continue;
            }
            const double value = v.toDouble(-1);
            if (value < 0 || value > 1)
                return p.fail("\"channelVolumes\" must be 0.0 to 1.0 or null");
            s.channelVolumes.push_back(float(value));
        }
    }
    s.channelVolumeSettable = o.value("channelVolumeSettable").toBool(true);
    if (!level("virtualMainVolume", s.virtualMainVolume) || !level("balance", s.balance))
        return false;
    s.virtualMainVolumeSettable = o.value("virtualMainVolumeSettable").toBool(true);
    s.balanceSettable = o.value("balanceSettable").toBool(true);
    return true;
}

bool parseAudio(Parser &p, const QJsonObject &o, AudioDeviceDescription &a)
{
    a.uid = o.value("uid").toString(a.uid);
    a.name = o.value("name").toString(a.name);
    a.manufacturer = o.value("manufacturer").toString(a.manufacturer);
    a.builtIn = o.value("builtIn").toBool(false);
    a.inputLevelDb = float(o.value("levelDb").toDouble(-20.0));
    if (a.uid.isEmpty())
        return p.fail("an audio device needs a \"uid\"");
    if (o.contains("input") && !parseScope(p, o.value("input").toObject(), a.input))
        return false;
    if (o.contains("output") && !parseScope(p, o.value("output").toObject(), a.output))
        return false;
    return true;
}

uint32_t parseSubtype(const QString &text)
{
    const QByteArray code = text.toLatin1();
    if (code.size() != 4)
        return 0;
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

}  // namespace

std::optional<DeviceDescription> parseDevice(const QJsonObject &o, QString *error)
{
    DeviceDescription d;
    d.id = o.value("id").toString();
    Parser p{QString("device \"%1\"").arg(d.id), error};
    if (d.id.isEmpty()) {
        p.fail("a device needs an \"id\"");
        return std::nullopt;
    }
    d.kind = o.value("kind").toString();
    if (d.kind != "camera" && d.kind != "speakerphone" && d.kind != "dongle" && d.kind != "virtualCamera") {
        p.fail("\"kind\" must be \"camera\", \"speakerphone\", \"dongle\" or \"virtualCamera\"");
        return std::nullopt;
    }
    d.isUsb = d.kind != "virtualCamera";
    int64_t vid = kMakerVendorId, pid = 0, location = 0;
    if (!p.optionalInteger(o, "vendorId", vid) || !p.optionalInteger(o, "productId", pid) ||
        (d.isUsb && !p.integer(o.value("locationId"), "locationId", location)))
        return std::nullopt;
    if (vid < 0 || vid > 0xFFFF || pid < 0 || pid > 0xFFFF || location < 0 || location > 0xFFFFFFFFll ||
        (d.isUsb && location == 0)) {
        p.fail("\"vendorId\"/\"productId\" must be 16-bit and \"locationId\" a non-zero 32-bit number");
        return std::nullopt;
    }
    if (!d.isUsb && (!o.contains("uniqueId") || o.contains("uvc") || o.contains("hid") || o.contains("serial"))) {
        p.fail("a virtual camera needs a \"uniqueId\" and has no \"uvc\", \"hid\" or \"serial\"");
        return std::nullopt;
    }
    d.vendorId = uint16_t(vid);
    d.productId = uint16_t(pid);
    d.locationId = uint32_t(location);
    d.serialNumber = o.value("serialNumber").toString();
    d.name = o.value("name").toString();
    d.manufacturer = o.value("manufacturer").toString();
    d.uniqueId = o.value("uniqueId").toString(QString::asprintf("0x%08x%04x%04x", d.locationId,
                                                                d.vendorId, d.productId));
    d.modelId = o.value("modelId").toString(
        QString("UVC Camera VendorID_%1 ProductID_%2").arg(d.vendorId).arg(d.productId));

    const QJsonArray formats = o.value("formats").toArray();
    d.hasVideo = d.kind == "camera" || d.kind == "virtualCamera";
    for (const QJsonValue &v : formats) {
        const QJsonObject f = v.toObject();
        VideoFormat vf;
        vf.width = f.value("width").toInt();
        vf.height = f.value("height").toInt();
        vf.subtype = parseSubtype(f.value("subtype").toString("dmb1"));
        vf.maxFrameRate = f.value("fps").toDouble(30);
        vf.minFrameRate = f.value("minFps").toDouble(0);
        if (vf.width <= 0 || vf.height <= 0 || vf.width % 2 || vf.height % 2 || vf.subtype == 0 ||
            vf.maxFrameRate <= 0) {
            p.fail("a format needs even \"width\", \"height\" > 0, a four-letter \"subtype\" and \"fps\" > 0");
            return std::nullopt;
        }
        if (vf.minFrameRate < 0 || vf.minFrameRate > vf.maxFrameRate) {
            p.fail("a format's \"minFps\" lies between 0 and its \"fps\"");
            return std::nullopt;
        }
        d.formats.push_back(vf);
    }
    if (d.hasVideo && d.formats.empty()) {
        p.fail("a camera needs \"formats\"");
        return std::nullopt;
    }

    if (o.contains("uvc")) {
        const QJsonObject u = o.value("uvc").toObject();
        d.hasUvc = true;
        int64_t intf = 0;
        if (!p.optionalInteger(u, "interface", intf))
            return std::nullopt;
        d.videoControlInterface = uint8_t(intf);
        for (const QJsonValue &v : u.value("controls").toArray()) {
            ControlDescription c;
            if (!parseControl(p, v.toObject(), c))
                return std::nullopt;
            for (const ControlDescription &other : d.controls) {
                if (other.unit == c.unit && other.selector == c.selector) {
                    p.fail(QString("control unit %1 selector %2 appears twice").arg(c.unit).arg(c.selector));
                    return std::nullopt;
                }
            }
            d.controls.push_back(c);
        }
        if (u.contains("presetControl") && !parsePresetControl(p, u.value("presetControl").toObject(), d.controls))
            return std::nullopt;
        if (u.contains("moveControls")) {
            d.moves.emplace();
            if (!parseMoveControls(p, u.value("moveControls").toObject(), d.controls, *d.moves))
                return std::nullopt;
        }
        for (const QJsonValue &v : u.value("faults").toArray()) {
            UvcFault f;
            if (!parseFault(p, v.toObject(), f))
                return std::nullopt;
            d.faults.push_back(f);
        }
    }

    if (o.contains("hid")) {
        const QJsonObject h = o.value("hid").toObject();
        d.hasHid = true;
        d.hidProduct = h.value("product").toString(d.name);
        d.hidEcho = h.value("echo").toBool(true);
        d.restartMs = h.value("restartMs").toInt(d.restartMs);
        for (const QJsonValue &v : h.value("replies").toArray()) {
            HidReplyRule r;
            if (!parseHidRule(p, v.toObject(), r))
                return std::nullopt;
            d.hidRules.push_back(r);
        }
        const QJsonObject items = h.value("items").toObject();
        for (auto it = items.begin(); it != items.end(); ++it) {
            bool ok = false;
            const int item = it.key().toInt(&ok);
            const QJsonObject asText = it.value().toObject();
            const QByteArray value = asText.contains("text") ? asText.value("text").toString().toLatin1()
                                                             : QByteArray::fromHex(it.value().toString().toLatin1());
            if (!ok || item < 0 || item > 255 || value.isEmpty()) {
                p.fail("\"items\" maps item numbers 0 to 255 to hexadecimal bytes or {\"text\": …}");
                return std::nullopt;
            }
            d.hidItems[uint8_t(item)] = value;
        }
        d.hidOptions = h.value("options").toObject();
        if (h.contains("autoTune")) {
            const QJsonObject t = h.value("autoTune").toObject();
            AutoTuneScript tune;
            if (t.contains("progress")) {
                tune.progress.clear();
                for (const QJsonValue &v : t.value("progress").toArray())
                    tune.progress.push_back(uint32_t(v.toInt()));
            }
            tune.result = t.value("noise").toBool(false) ? 0xFFFFFFFFu : uint32_t(t.value("result").toInt(0));
            if (tune.progress.empty()) {
                p.fail("\"autoTune\" needs at least one \"progress\" value");
                return std::nullopt;
            }
            d.autoTune = tune;
        }
        if (h.contains("dongle")) {
            QString error;
            d.dongle = parseDongle(h.value("dongle").toObject(), &error);
            if (!d.dongle) {
                p.fail(error);
                return std::nullopt;
            }
        }
    }

    if (o.contains("serial")) {
        d.hasSerial = true;
        for (const QJsonValue &v : o.value("serial").toObject().value("replies").toArray()) {
            HidReplyRule r;
            if (!parseHidRule(p, v.toObject(), r))
                return std::nullopt;
            d.serialRules.push_back(r);
        }
        const QJsonObject u = o.value("serial").toObject().value("update").toObject();
        if (!u.isEmpty()) {
            SerialUpdateProfile update;
            update.block = u.value("block").toInt(update.block);
            if (u.contains("progress")) {
                update.progress.clear();
                for (const QJsonValue &v : u.value("progress").toArray())
                    update.progress.push_back(v.toInt());
            }
            update.rebootMs = u.value("rebootMs").toInt(update.rebootMs);
            update.version = u.value("version").toString();
            update.fault = u.value("fault").toString();
            if (update.block <= 5 || update.progress.empty() || update.progress.back() != 100) {
                p.fail("\"serial\" \"update\" needs a block above 5 bytes and progress ending at 100");
                return std::nullopt;
            }
            d.serialUpdate = update;
        }
    }

    if (o.contains("isp")) {
        const QJsonObject i = o.value("isp").toObject();
        IspProfile isp;
        isp.unit = i.value("unit").toInt(isp.unit);
        isp.versionUnit = i.value("versionUnit").toInt(isp.unit);
        isp.versionSelector = i.value("versionSelector").toInt(isp.versionSelector);
        isp.rebootMs = i.value("rebootMs").toInt(isp.rebootMs);
        isp.reprogramSteps = i.value("reprogramSteps").toInt(isp.reprogramSteps);
        isp.fault = i.value("fault").toString();
        isp.hidBlockSize = i.value("hidBlockSize").toInt(isp.hidBlockSize);
        isp.raw = i.value("raw").toBool(isp.raw);
        d.isp = isp;
    }

    if (o.contains("audio")) {
        AudioDeviceDescription a;
        a.name = d.name;
        a.manufacturer = d.manufacturer;
        a.uid = QString("USBAudio:%1:%2:%3:%4")
                    .arg(d.manufacturer, d.name, d.serialNumber,
                         QString::asprintf("%08x", d.locationId));
        if (!parseAudio(p, o.value("audio").toObject(), a))
            return std::nullopt;
        d.audio = a;
    }
    return d;
}

std::optional<WorldDescription> parseWorld(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull() || !doc.isObject()) {
        if (error)
            *error = "not a JSON object: " + parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    WorldDescription world;
    QSet<QString> ids, uniqueIds;
    for (const QJsonValue &v : root.value("devices").toArray()) {
        auto device = parseDevice(v.toObject(), error);
        if (!device)
            return std::nullopt;
        if (ids.contains(device->id) || uniqueIds.contains(device->uniqueId)) {
            if (error)
                *error = QString("device \"%1\": its id or unique id is used twice").arg(device->id);
            return std::nullopt;
        }
        ids.insert(device->id);
        uniqueIds.insert(device->uniqueId);
        world.devices.push_back(*device);
    }
    const QJsonObject audio = root.value("audio").toObject();
    Parser p{"audio", error};
    for (const QJsonValue &v : audio.value("devices").toArray()) {
        AudioDeviceDescription a;
        if (!parseAudio(p, v.toObject(), a))
            return std::nullopt;
        world.audioDevices.push_back(a);
    }
    world.defaultInputUid = audio.value("defaultInput").toString();
    world.defaultOutputUid = audio.value("defaultOutput").toString();

    const QJsonObject authorization = root.value("authorization").toObject();
    Parser a{"authorization", error};
    const std::pair<const char *, AuthorizationStatus *> media[] = {
        {"video", &world.videoAuthorization}, {"audio", &world.audioAuthorization}};
    for (const auto &[name, target] : media) {
        if (!authorization.contains(name))
            continue;
        const QString status = authorization.value(name).toString();
        const auto answer = lookup(kAuthorizationNames, status);
        if (!answer) {
            a.fail(QString("\"%1\" must be \"notDetermined\", \"restricted\", \"denied\" or \"authorized\"").arg(name));
            return std::nullopt;
        }
        *target = *answer;
    }
    return world;
}

}  // namespace vuridev::sim
