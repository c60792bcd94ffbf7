#include "simdevice.h"

#include <algorithm>
#include <cstring>

#include "journal.h"

namespace vuridev::sim {

namespace {

const char *requestName(int request)
{
    switch (request) {
    case uvc::SET_CUR: return "SET_CUR";
    case uvc::GET_CUR: return "GET_CUR";
    case uvc::GET_MIN: return "GET_MIN";
    case uvc::GET_MAX: return "GET_MAX";
    case uvc::GET_RES: return "GET_RES";
    case uvc::GET_LEN: return "GET_LEN";
    case uvc::GET_INFO: return "GET_INFO";
    case uvc::GET_DEF: return "GET_DEF";
    default: return "UNKNOWN";
    }
}

const char *resultName(UsbResult result)
{
    switch (result) {
    case UsbResult::Success: return "success";
    case UsbResult::NoDevice: return "noDevice";
    case UsbResult::NotResponding: return "notResponding";
    case UsbResult::Stall: return "stall";
    case UsbResult::Overrun: return "overrun";
    case UsbResult::Underrun: return "underrun";
    case UsbResult::ExclusiveAccess: return "exclusiveAccess";
    case UsbResult::Error: return "error";
    }
    return "error";
}

UsbResult faultResult(FaultKind kind)
{
    switch (kind) {
    case FaultKind::NotResponding: return UsbResult::NotResponding;
    case FaultKind::Stall: return UsbResult::Stall;
    case FaultKind::Overrun: return UsbResult::Overrun;
    case FaultKind::Underrun: return UsbResult::Underrun;
    case FaultKind::ExclusiveAccess: return UsbResult::ExclusiveAccess;
    case FaultKind::Unplug: return UsbResult::NoDevice;
    }
    return UsbResult::Error;
}

constexpr uint32_t kHidNotOpen = 0xE00002C2;    // bad argument: the device is gone
constexpr uint8_t kSerialStringIndex = 3;
constexpr uint8_t kRestartCommand = 7;  // report 8: restart after a USB-mode change
// How long after its last answer a reprogrammed device leaves the bus.
constexpr int kLeaveAfterAnswerMs = 100;

}  // namespace

SimDevice::SimDevice(DeviceDescription desc, DeviceHost &host)
    : m_spec(std::move(desc)), m_host(host), m_controls(m_spec.controls),
      m_faults(m_spec.faults.begin(), m_spec.faults.end()), m_hidRules(m_spec.hidRules)
{
    for (const auto &[item, value] : m_spec.hidItems)
        m_channel.setItem(item, value);
    m_channel.setOptions(m_spec.hidOptions);
    if (m_spec.autoTune)
        m_channel.setAutoTune(*m_spec.autoTune);
    if (m_spec.dongle)
        m_dongle = std::make_unique<SimDongle>(*m_spec.dongle);
    m_hasPresetControl = std::any_of(m_controls.begin(), m_controls.end(),
                                     [](const ControlDescription &c) { return c.isPreset; });
    if (m_spec.moves)
        m_mover.emplace(*m_spec.moves, PressMover::Clock::now());
    if (!m_spec.formats.empty())
        m_activeFormat = m_spec.formats[size_t(std::clamp<int>(m_spec.activeFormat, 0, int(m_spec.formats.size()) - 1))];
    if (m_spec.isp || m_spec.serialUpdate) {
        const std::shared_ptr<IspFlash> flash = m_host.ispFlash(m_spec.id);
        if (m_spec.isp)
            m_isp = std::make_unique<IspEngine>(*m_spec.isp, flash);
        // A device that took new firmware reports its version after a restart.
        const IspProfile where = m_spec.isp ? *m_spec.isp : IspProfile{};
        std::lock_guard<std::mutex> lock(flash->mutex);
        ControlDescription *version = findControl(where.versionUnit, where.versionSelector);
        if (version && !flash->version.isEmpty()) {
            QByteArray text = flash->version.toLatin1().left(version->size - 1);
            version->cur = text.leftJustified(version->size, '\0', true);
        }
    }
}

void SimDevice::setIspFault(const QString &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_isp)
        m_isp->setFault(fault);
}

std::vector<ControlDescription> SimDevice::controls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controls;
}

bool SimDevice::isPresent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_present;
}

void SimDevice::setAbsent()
{
    std::lock_guard<std::recursive_mutex> handlerLock(m_handlerMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_present = false;
    m_hidOpen = false;
    m_inputHandler = nullptr;
}

void SimDevice::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

bool SimDevice::isSilent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_silent;
}

std::optional<FaultKind> SimDevice::takeFault(int unit, int selector, int request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if ((it->unit >= 0 && it->unit != unit) || (it->selector >= 0 && it->selector != selector) ||
            (it->request >= 0 && it->request != request))
            continue;
        const FaultKind kind = it->kind;
        if (it->count > 0 && --it->count == 0)
            m_faults.erase(it);
        if (kind == FaultKind::Unplug) {
            m_present = false;
            m_hidOpen = false;
            m_host.unplugLater(m_spec.id);
        }
        return kind;
    }
    return std::nullopt;
}

void SimDevice::runMoves()
{
    if (m_mover)
        m_mover->advance(m_controls, PressMover::Clock::now());
}

UsbResult SimDevice::openInterface()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_present)
        return UsbResult::NoDevice;
    if (auto fault = takeFault(-1, -1, UvcFault::kOpenRequest))
        return faultResult(*fault);
    return UsbResult::Success;
}

ControlDescription *SimDevice::findControl(int unit, int selector)
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(), [&](const ControlDescription &c) {
        return c.unit == unit && c.selector == selector;
    });
    return it == m_controls.end() ? nullptr : &*it;
}

void SimDevice::clamp(const ControlDescription &c, QByteArray &value) const
{
    for (int field = 0; c.ranged && field < c.rangedFields; ++field) {
        const int at = field * c.fieldSize;
        const int64_t lo = decodeLittleEndian(c.min.constData() + at, c.fieldSize, c.isSigned);
        const int64_t hi = decodeLittleEndian(c.max.constData() + at, c.fieldSize, c.isSigned);
        if (lo > hi)
            continue;  // a device that reports an empty range does not clamp
        const int64_t v = decodeLittleEndian(value.constData() + at, c.fieldSize, c.isSigned);
        const int64_t clamped = std::clamp(v, lo, hi);
        if (clamped != v)
            value.replace(at, c.fieldSize, encodeLittleEndian(clamped, c.fieldSize));
    }
}

void SimDevice::journalUvc(const UsbControlRequest &r, const QByteArray &data, UsbResult result)
{
    const QString what = QString("req=%1 unit=%2 sel=%3 intf=%4")
                             .arg(QLatin1String(requestName(r.request)))
                             .arg(r.index >> 8)
                             .arg(r.value >> 8)
                             .arg(r.index & 0xFF);
    const bool out = !(r.requestType & 0x80);
    m_host.journal().write(m_spec.id, "uvc", what, out ? "out" : "in", data, resultName(result));
}

UsbResult SimDevice::answerGet(const ControlDescription &c, UsbControlRequest &r)
{
    QByteArray answer;
    switch (r.request) {
    case uvc::GET_CUR: answer = c.cur; break;
    case uvc::GET_DEF: answer = c.def; break;
    case uvc::GET_MIN: answer = c.min; break;
    case uvc::GET_MAX: answer = c.max; break;
    case uvc::GET_RES: answer = c.res; break;
    case uvc::GET_LEN: answer = encodeLittleEndian(c.size, 2); break;
    case uvc::GET_INFO: answer = QByteArray(1, char(c.info)); break;
    default: return UsbResult::Stall;
    }
    if (answer.isEmpty())  // a control without a range stalls range requests
        return UsbResult::Stall;
    // The device sends at most what the host asked for (a shorter read gets
    // the leading bytes); overruns and underruns come only as injected faults.
    const int n = std::min<int>(answer.size(), r.length);
    if (n > 0 && r.data)
        std::memcpy(r.data, answer.constData(), size_t(n));
    r.lengthDone = uint32_t(n);
    return UsbResult::Success;
}

UsbResult SimDevice::controlRequest(UsbControlRequest &r, uint8_t interfaceNumber)
{
    r.lengthDone = 0;
    const int unit = r.index >> 8;
    const int selector = r.value >> 8;
    const bool isSet = r.requestType == uvc::kRequestTypeSet;
    const QByteArray sent = isSet && r.data ? QByteArray(static_cast<const char *>(r.data), r.length) : QByteArray();

    UsbResult result = UsbResult::Success;
    QByteArray moved;
    IspEngine::After after = IspEngine::After::Nothing;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every request sees the position a running move has reached.
        runMoves();
        ControlDescription *c = findControl(unit, selector);
        if (!m_present) {
            result = UsbResult::NoDevice;
        } else if (m_silent && unit > kLastStandardUnit) {
            result = UsbResult::NotResponding;
        } else if (auto fault = takeFault(unit, selector, r.request)) {
            result = faultResult(*fault);
        } else if (m_isp && m_isp->handles(unit, selector) && (r.index & 0xFF) == interfaceNumber &&
                   (r.request == uvc::SET_CUR || r.request == uvc::GET_CUR)) {
            if (isSet) {
                if (!r.data || !m_isp->write(selector, sent, after))
                    result = UsbResult::Stall;
                else
                    r.lengthDone = r.length;
            } else {
                QByteArray answer;
                if (!r.data || !m_isp->read(selector, int(r.length), answer, after)) {
                    result = UsbResult::Stall;
                } else {
                    std::memcpy(r.data, answer.constData(), size_t(answer.size()));
                    r.lengthDone = uint32_t(answer.size());
                    moved = answer;
                }
            }
            if (after == IspEngine::After::Vanish) {
                m_present = false;
                m_hidOpen = false;
                result = UsbResult::NoDevice;
            }
        } else if ((r.index & 0xFF) != interfaceNumber || !c ||
                   (r.requestType != uvc::kRequestTypeSet && r.requestType != uvc::kRequestTypeGet)) {
            result = UsbResult::Stall;
        } else if (isSet) {
            // A shorter write replaces the leading bytes (the camera layer
            // sets long controls from a 32-bit value); a longer one is a
            // protocol error.
            if (r.request != uvc::SET_CUR || c->readOnly || r.length > c->size || !r.data) {
                result = UsbResult::Stall;
            } else {
                QByteArray value = c->cur;
                value.replace(0, sent.size(), sent);
                clamp(*c, value);
                if ((c->isPreset && !m_presets.apply(value, m_controls)) ||
                    (m_mover && m_mover->handles(unit, selector) &&
                     !m_mover->apply(selector, value, m_controls, PressMover::Clock::now()))) {
                    result = UsbResult::Stall;
                } else {
                    // A recall or a move changes values in m_controls, never
                    // its size: `c` stays valid.
                    c->cur = value;
                    r.lengthDone = r.length;
                }
            }
        } else {
            result = answerGet(*c, r);
            if (r.data)
                moved = QByteArray(static_cast<const char *>(r.data), int(r.lengthDone));
        }
    }
    journalUvc(r, isSet ? sent : moved, result);
    if (after == IspEngine::After::Reboot)
        m_host.rebootLater(m_spec.id, m_spec.isp->rebootMs);
    else if (after == IspEngine::After::Vanish)
        m_host.unplugLater(m_spec.id);
    return result;
}

UsbResult SimDevice::stringDescriptorRequest(UsbControlRequest &r)
{
    r.lengthDone = 0;
    if (!isPresent())
        return UsbResult::NoDevice;
    if (r.requestType != usbstd::kRequestTypeGetDescriptor || r.request != usbstd::GET_DESCRIPTOR ||
        r.value != (usbstd::kStringDescriptor | kSerialStringIndex) || m_spec.serialNumber.isEmpty())
        return UsbResult::Stall;
    // String descriptor: length, type 3, then UTF-16LE text.
    QByteArray d(2, '\0');
    for (QChar ch : m_spec.serialNumber) {
        d.append(char(ch.unicode() & 0xFF));
        d.append(char(ch.unicode() >> 8));
    }
    d[0] = char(std::min(d.size(), 255));
    d[1] = 0x03;
    const int n = std::min<int>(uint8_t(d[0]), r.length);
    if (r.data)
        std::memcpy(r.data, d.constData(), size_t(n));
    r.lengthDone = uint32_t(n);
    return UsbResult::Success;
}

void SimDevice::addFault(const UvcFault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(fault);
}

std::optional<QByteArray> SimDevice::controlValue(int unit, int selector)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    runMoves();
    const ControlDescription *c = findControl(unit, selector);
    return c ? std::optional<QByteArray>(c->cur) : std::nullopt;
}

PtzPosition SimDevice::ptzPosition()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    runMoves();
    return ptzPositionOf(m_controls);
}

VideoFormat SimDevice::activeFormat() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_activeFormat;
}

bool SimDevice::setActiveFormat(const VideoFormat &format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_present || std::find(m_spec.formats.begin(), m_spec.formats.end(), format) == m_spec.formats.end())
        return false;
    m_activeFormat = format;
    return true;
}

void SimDevice::addDroppedFrames(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_framesToDrop += std::max(count, 0);
}

bool SimDevice::takeDroppedFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_framesToDrop <= 0)
        return false;
    --m_framesToDrop;
    return true;
}

uint32_t SimDevice::hidOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_present)
        return kHidNotOpen;
    m_hidOpen = true;
    return 0;
}

uint32_t SimDevice::hidClose()
{
    std::lock_guard<std::recursive_mutex> handlerLock(m_handlerMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool wasOpen = m_hidOpen;
    m_hidOpen = false;
    m_inputHandler = nullptr;
    return wasOpen ? 0 : kHidNotOpen;
}

bool SimDevice::hidIsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hidOpen;
}

void SimDevice::setInputHandler(HidDevice::InputReportHandler handler)
{
    std::lock_guard<std::recursive_mutex> handlerLock(m_handlerMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputHandler = std::move(handler);
}

void SimDevice::addHidRule(const HidReplyRule &rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hidRules.insert(m_hidRules.begin(), rule);  // a rule added later takes precedence
}

void SimDevice::removeHidRules(const QByteArray &match)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hidRules.erase(std::remove_if(m_hidRules.begin(), m_hidRules.end(),
                                    [&](const HidReplyRule &rule) { return rule.match == match; }),
                     m_hidRules.end());
}

std::vector<QByteArray> SimDevice::repliesFor(const QByteArray &written, int &delayMs, bool &scripted)
{
    // The longest matching prefix decides, so a specific rule beats a general one.
    HidReplyRule *best = nullptr;
    for (HidReplyRule &rule : m_hidRules) {
        if (rule.count != 0 && written.startsWith(rule.match) &&
            (!best || rule.match.size() > best->match.size()))
            best = &rule;
    }
    scripted = best != nullptr;
    if (best) {
        if (best->count > 0)
            --best->count;
        delayMs = best->delayMs;
        return {best->replies.begin(), best->replies.end()};
    }
    delayMs = 0;
    if (m_hasPresetControl) {
        if (auto answer = m_presetImage.answer(written, m_presets, m_spec.name))
            return {*answer};
    }
    if (m_dongle) {
        if (auto answer = m_dongle->answer(written))
            return *answer;
    }
    if (auto answer = m_channel.answer(written))
        return {*answer};
    // Other unscripted commands on report 8 are acknowledged with the same bytes on
    // reply report 9, which is how the command channel answers a write.
    if (m_spec.hidEcho && !written.isEmpty() && uint8_t(written[0]) == 8) {
        QByteArray echo = written;
        echo[0] = 9;
        return {echo};
    }
    return {};
}

bool SimDevice::hidWrite(HidReportType type, uint8_t reportId, const uint8_t *data, size_t length)
{
    const QByteArray written(reinterpret_cast<const char *>(data), int(length));
    std::vector<QByteArray> replies;
    IspEngine::After ispAfter = IspEngine::After::Nothing;
    int delayMs = 0;
    bool accepted = false;
    bool restart = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        accepted = m_present && m_hidOpen && data && length > 0;
        // A silent device takes the report and does nothing with it.
        const bool heard = accepted && !m_silent;
        // The ISP file records also travel over the command channel: report
        // 8, code 0x10, the record's selector, the record; every record is
        // answered with the selector's reply record on report 9.
        if (heard && m_isp && written.size() > 3 && uint8_t(written[0]) == 8 && uint8_t(written[1]) == 0x10 &&
            uint8_t(written[2]) >= 1 && uint8_t(written[2]) <= 6) {
            const int selector = uint8_t(written[2]);
            QByteArray answer;
            if (m_isp->write(selector, written.mid(3, selector == 3 ? m_spec.isp->hidBlockSize : 60), ispAfter) &&
                ispAfter == IspEngine::After::Nothing) {
                const int size = selector == 3 ? m_spec.isp->hidBlockSize : 60;
                if (m_isp->read(selector, qMax(size, 509), answer, ispAfter))
                    replies.push_back(QByteArray("\x09\x10", 2) + char(selector) + answer);
            }
            if (ispAfter == IspEngine::After::Vanish) {
                m_present = false;
                m_hidOpen = false;
                replies.clear();
            }
        } else if (heard) {
            // Raw parts and a microcontroller program, for a camera that takes them.
            if (std::optional<QByteArray> status = m_isp ? m_isp->answerRaw(written) : std::nullopt)
                replies.push_back(*status);
            else {
                bool scripted = false;
                replies = repliesFor(written, delayMs, scripted);
                // A camera restarts after the restart command of a USB-mode
                // change, unless a script speaks for it.
                restart = !scripted && m_spec.hasUvc && written.size() >= 2 && uint8_t(written[0]) == 8 &&
                          uint8_t(written[1]) == kRestartCommand;
            }
        }
    }
    const QString what = QString("report=%1 id=%2")
                             .arg(type == HidReportType::Feature ? "feature" : "output")
                             .arg(reportId);
    m_host.journal().write(m_spec.id, "hid", what, "out", written, accepted ? "success" : "refused");
    for (const QByteArray &reply : replies) {
        if (delayMs > 0)
            m_host.deliverLater(weak_from_this(), reply, delayMs);
        else
            deliverInput(reply);
    }
    // A restart or a departure the report brought about follows its
    // answer, a moment after it as on a real device: the host holds the
    // answer before the device leaves the bus.
    if (ispAfter != IspEngine::After::Nothing) {
        DeviceHost *host = &m_host;
        const int awayMs = m_spec.isp->rebootMs;
        const bool reboot = ispAfter == IspEngine::After::Reboot;
        m_host.afterInput(
            [host, id = m_spec.id, awayMs, reboot] {
                if (reboot)
                    host->rebootLater(id, awayMs);
                else
                    host->unplugLater(id);
            },
            delayMs + kLeaveAfterAnswerMs);
    }
    if (restart) {
        // It answers, then leaves the bus at once; the world takes it off and
        // plugs it back in when the restart is over.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_present = false;
            m_hidOpen = false;
        }
        m_host.rebootLater(m_spec.id, m_spec.restartMs, true);  // the new mode stays
    }
    return accepted;
}

bool SimDevice::deliverInput(const QByteArray &report)
{
    std::lock_guard<std::recursive_mutex> handlerLock(m_handlerMutex);
    HidDevice::InputReportHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A reply already on its way when the device fell silent is lost too.
        if (!m_present || !m_hidOpen || m_silent || report.isEmpty())
            return false;
        handler = m_inputHandler;
    }
    const QString what = QString("report=input id=%1").arg(uint8_t(report[0]));
    m_host.journal().write(m_spec.id, "hid", what, "in", report, "success");
    // Called without m_mutex: the handler may write the next command at once.
    if (handler)
        handler(reinterpret_cast<const uint8_t *>(report.constData()), size_t(report.size()));
    return true;
}

UsbResult SimUsbInterface::open() { return m_device->openInterface(); }

UsbResult SimUsbInterface::close()
{
    return m_device->isPresent() ? UsbResult::Success : UsbResult::NoDevice;
}

UsbResult SimUsbInterface::controlRequest(UsbControlRequest &request)
{
    return m_device->controlRequest(request, number());
}

UsbResult SimUsbDevice::serialNumberStringIndex(uint8_t &index) const
{
    if (!m_device->isPresent())
        return UsbResult::NoDevice;
    if (m_device->desc().serialNumber.isEmpty())
        return UsbResult::Error;
    index = kSerialStringIndex;
    return UsbResult::Success;
}

UsbResult SimUsbDevice::deviceRequest(UsbControlRequest &request)
{
    return m_device->stringDescriptorRequest(request);
}

std::unique_ptr<UsbInterface> SimUsbDevice::findInterface(uint8_t interfaceClass, uint8_t interfaceSubclass)
{
    if (!m_device->desc().hasUvc || interfaceClass != uvc::kVideoClass ||
        interfaceSubclass != uvc::kVideoControlSubclass)
        return nullptr;
    return std::make_unique<SimUsbInterface>(m_device);
}

std::optional<QString> SimHidDevice::product() const
{
    const QString &p = m_device->desc().hidProduct;
    return p.isEmpty() ? std::nullopt : std::optional<QString>(p);
}

std::optional<QString> SimHidDevice::manufacturer() const
{
    const QString &m = m_device->desc().manufacturer;
    return m.isEmpty() ? std::nullopt : std::optional<QString>(m);
}

std::optional<QString> SimHidDevice::serialNumber() const
{
    const QString &s = m_device->desc().serialNumber;
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

void SimHidDevice::setInputReportHandler(InputReportHandler handler)
{
    m_device->setInputHandler(std::move(handler));
}

bool SimHidDevice::setReport(HidReportType type, uint8_t reportId, const uint8_t *data, size_t length)
{
    if (type == HidReportType::Input)
        return false;
    return m_device->hidWrite(type, reportId, data, length);
}

bool SimCaptureDevice::lockForConfiguration()
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    if (!m_device->isPresent())
        return false;
    m_locked = true;
    return true;
}

void SimCaptureDevice::unlockForConfiguration()
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    m_locked = false;
}

bool SimCaptureDevice::setActiveFormat(const VideoFormat &format)
{
    {
        std::lock_guard<std::mutex> lock(m_configMutex);
        if (!m_locked)
            return false;
    }
    return m_device->setActiveFormat(format);
}

bool SimCaptureDevice::setActiveFrameRates(double minFps, double maxFps)
{
    const VideoFormat format = m_device->activeFormat();
    std::lock_guard<std::mutex> lock(m_configMutex);
    // A camera refuses durations outside the range of its format.
    constexpr double kSlack = 0.25;
    if (!m_locked || minFps <= 0 || maxFps < minFps || minFps < format.rangeMinimum() - kSlack ||
        maxFps > format.maxFrameRate + kSlack)
        return false;
    m_ratesFormat = format;
    m_minFps = minFps;
    m_maxFps = maxFps;
    return true;
}

double SimCaptureDevice::activeFrameRate() const
{
    const VideoFormat format = m_device->activeFormat();
    std::lock_guard<std::mutex> lock(m_configMutex);
    return m_maxFps > 0 && m_ratesFormat == format ? m_maxFps : format.maxFrameRate;
}

double SimCaptureDevice::activeMinFrameRate() const
{
    const VideoFormat format = m_device->activeFormat();
    std::lock_guard<std::mutex> lock(m_configMutex);
    return m_minFps > 0 && m_ratesFormat == format ? m_minFps : format.rangeMinimum();
}

}  // namespace vuridev::sim
