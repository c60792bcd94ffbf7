#include "simworld.h"

#include <QFile>

#include "simcontrol.h"
#include <QTimer>

namespace vuridev::sim {

std::vector<std::shared_ptr<UsbDevice>> SimUsbSystem::devices() const
{
    std::vector<std::shared_ptr<UsbDevice>> list;
    for (const PluggedDevice &p : m_world.plugged()) {
        if (p.usb)
            list.push_back(p.usb);
    }
    return list;
}

bool SimHidSystem::matches(const HidDevice &device) const
{
    return m_matching && (!m_vendorId || device.vendorId() == uint32_t(*m_vendorId));
}

void SimHidSystem::startMatching(std::optional<uint16_t> vendorId)
{
    m_matching = true;
    m_vendorId = vendorId;
    for (const std::shared_ptr<HidDevice> &device : devices())
        notifyMatched(device);
}

std::vector<std::shared_ptr<HidDevice>> SimHidSystem::devices() const
{
    std::vector<std::shared_ptr<HidDevice>> list;
    for (const PluggedDevice &p : m_world.plugged()) {
        if (p.hid && matches(*p.hid))
            list.push_back(p.hid);
    }
    return list;
}

void SimHidSystem::notifyMatched(std::shared_ptr<HidDevice> device)
{
    if (!matches(*device))
        return;
    QMetaObject::invokeMethod(this, [this, device] { emit deviceMatched(device); }, Qt::QueuedConnection);
}

void SimHidSystem::notifyRemoved(std::shared_ptr<HidDevice> device)
{
    if (!matches(*device))
        return;
    QMetaObject::invokeMethod(this, [this, device] { emit deviceRemoved(device); }, Qt::QueuedConnection);
}

bool SimHotKeySystem::registerHotKey(int keyCode, uint32_t modifiers)
{
    const std::pair<int, uint32_t> key{keyCode, modifiers};
    if (m_refused.count(key) || m_registered.count(key))
        return false;
    m_registered.insert(key);
    return true;
}

bool SimHotKeySystem::unregisterHotKey(int keyCode, uint32_t modifiers)
{
    return m_registered.erase({keyCode, modifiers}) > 0;
}

bool SimHotKeySystem::isRegistered(int keyCode, uint32_t modifiers) const
{
    return m_registered.count({keyCode, modifiers}) > 0;
}

bool SimHotKeySystem::simulate(int keyCode, uint32_t modifiers, bool pressed)
{
    if (!isRegistered(keyCode, modifiers))
        return false;
    const HotKeyEvent event{keyCode, modifiers, pressed};
    QMetaObject::invokeMethod(this, [this, event] { emit hotKeyEvent(event); }, Qt::QueuedConnection);
    return true;
}

SimWorld::SimWorld() : m_deliveryThread([this] { deliveryLoop(); })
{
    qRegisterMetaType<std::shared_ptr<vuridev::CaptureDevice>>();
    qRegisterMetaType<std::shared_ptr<vuridev::HidDevice>>();
    qRegisterMetaType<vuridev::VideoFormat>();
    qRegisterMetaType<vuridev::HotKeyEvent>();
    QString error;
    m_journal.open(qEnvironmentVariable("VURI_DEVICE_JOURNAL"), &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
}

SimWorld::~SimWorld()
{
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        m_stopping = true;
    }
    m_deliveryWake.notify_all();
    m_deliveryThread.join();
}

bool SimWorld::load(const WorldDescription &desc, QString *error)
{
    for (const AudioDeviceDescription &audio : desc.audioDevices)
        m_audio.add(audio);
    m_audio.setDefault(AudioScope::Input, desc.defaultInputUid);
    m_audio.setDefault(AudioScope::Output, desc.defaultOutputUid);
    m_capture.setAuthorizationStatus(MediaType::Video, desc.videoAuthorization);
    m_capture.setAuthorizationStatus(MediaType::Audio, desc.audioAuthorization);
    // Devices present at start are listed, not announced, as on a real system.
    for (const DeviceDescription &device : desc.devices) {
        if (!plug(device, Announce::No, error))
            return false;
    }
    return true;
}

bool SimWorld::plug(const DeviceDescription &desc, Announce announce, QString *error)
{
    PluggedDevice p;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const PluggedDevice &other : m_plugged) {
            if (other.device->desc().id == desc.id || other.device->desc().uniqueId == desc.uniqueId) {
                if (error)
                    *error = QString("device \"%1\": its id or unique id is plugged in already").arg(desc.id);
                return false;
            }
        }
        m_restarting.erase(desc.id);  // plugged back by hand: its restart brings no second one
        if (desc.hasSerial && !m_serial.has(desc.id) && !m_serial.add(desc, error))
            return false;
        const auto known = std::find_if(m_known.begin(), m_known.end(),
                                        [&](const DeviceDescription &d) { return d.id == desc.id; });
        if (known == m_known.end())
            m_known.push_back(desc);
        else
            *known = desc;
        p.device = std::make_shared<SimDevice>(desc, *this);
        p.device->setSilent(m_silent.count(desc.id) > 0);
        if (desc.isUsb)
            p.usb = std::make_shared<SimUsbDevice>(p.device);
        if (desc.hasVideo)
            p.capture = std::make_shared<SimCaptureDevice>(p.device);
        if (desc.hasHid)
            p.hid = std::make_shared<SimHidDevice>(p.device);
        m_plugged.push_back(p);
    }
    if (desc.audio)
        m_audio.add(*desc.audio);
    if (announce == Announce::No)
        return true;
    if (p.capture)
        m_capture.notifyConnected(p.capture);
    if (p.hid)
        m_hid.notifyMatched(p.hid);
    return true;
}

bool SimWorld::unplug(const QString &id, bool keepSerial)
{
    PluggedDevice gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find_if(m_plugged.begin(), m_plugged.end(),
                               [&](const PluggedDevice &p) { return p.device->desc().id == id; });
        if (it != m_plugged.end()) {
            gone = *it;
            m_plugged.erase(it);
        } else if (keepSerial || m_restarting.erase(id) == 0) {
            return false;
        }
    }
    if (!keepSerial)
        m_serial.remove(id);
    if (!gone.device)
        return true;  // pulled out while it restarted: it stays out
    gone.device->setAbsent();
    if (gone.device->desc().audio)
        m_audio.remove(gone.device->desc().audio->uid);
    if (gone.capture)
        m_capture.notifyDisconnected(gone.capture);
    if (gone.hid)
        m_hid.notifyRemoved(gone.hid);
    return true;
}

std::vector<PluggedDevice> SimWorld::plugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

QStringList SimWorld::pluggedIds() const
{
    QStringList ids;
    for (const PluggedDevice &p : plugged())
        ids << p.device->desc().id;
    return ids;
}

QStringList SimWorld::knownIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList ids;
    for (const DeviceDescription &d : m_known)
        ids << d.id;
    return ids;
}

bool SimWorld::plugBack(const QString &id, QString *error)
{
    std::optional<DeviceDescription> desc;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const DeviceDescription &d : m_known) {
            if (d.id == id)
                desc = d;
        }
    }
    if (!desc) {
        if (error)
            *error = QString("no device \"%1\" is known").arg(id);
        return false;
    }
    return plug(*desc, Announce::Yes, error);
}

std::shared_ptr<SimDevice> SimWorld::find(const QString &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const PluggedDevice &p : m_plugged) {
        if (p.device->desc().id == id)
            return p.device;
    }
    return nullptr;
}

std::shared_ptr<SimCaptureDevice> SimWorld::findCapture(const QString &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const PluggedDevice &p : m_plugged) {
        if (p.device->desc().id == id)
            return p.capture;
    }
    return nullptr;
}

bool SimWorld::setSilent(const QString &id, bool silent)
{
    std::shared_ptr<SimDevice> present;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::none_of(m_known.begin(), m_known.end(), [&](const DeviceDescription &d) { return d.id == id; }))
            return false;
        if (silent)
            m_silent.insert(id);
        else
            m_silent.erase(id);
        for (const PluggedDevice &p : m_plugged) {
            if (p.device->desc().id == id)
                present = p.device;
        }
    }
    if (present)
        present->setSilent(silent);
    return true;
}

bool SimWorld::isSilent(const QString &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_silent.count(id) > 0;
}

void SimWorld::deliverLater(std::weak_ptr<SimDevice> device, QByteArray report, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        m_pending.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
                          Pending{std::move(device), std::move(report)});
    }
    m_deliveryWake.notify_all();
}

void SimWorld::afterInput(std::function<void()> action, int delayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_deliveryMutex);
        // Among equal due times a multimap keeps the order of insertion.
        m_pending.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
                          Pending{{}, {}, std::move(action)});
    }
    m_deliveryWake.notify_all();
}

void SimWorld::rebootLater(const QString &id, int ms, bool keepSettings)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, ms, keepSettings] {
            const std::shared_ptr<SimDevice> device = find(id);
            if (!device)
                return;
            DeviceDescription desc = device->desc();
            if (keepSettings)
                desc.controls = device->controls();
            unplug(id, true);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_restarting.insert(id);
            }
            QTimer::singleShot(ms, this, [this, desc] {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // Pulled out while it restarted: it does not come back.
                    if (m_restarting.erase(desc.id) == 0)
                        return;
                }
                plug(desc, Announce::Yes, nullptr);
            });
        },
        Qt::QueuedConnection);
}

std::shared_ptr<IspFlash> SimWorld::ispFlash(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_flashMutex);
    std::shared_ptr<IspFlash> &flash = m_flash[id];
    if (!flash)
        flash = std::make_shared<IspFlash>();
    return flash;
}

void SimWorld::unplugLater(const QString &id)
{
    QMetaObject::invokeMethod(this, [this, id] { unplug(id); }, Qt::QueuedConnection);
}

void SimWorld::deliveryLoop()
{
    std::unique_lock<std::mutex> lock(m_deliveryMutex);
    while (!m_stopping) {
        if (m_pending.empty()) {
            m_deliveryWake.wait(lock);
            continue;
        }
        const auto due = m_pending.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            m_deliveryWake.wait_until(lock, due);
            continue;
        }
        Pending next = std::move(m_pending.begin()->second);
        m_pending.erase(m_pending.begin());
        lock.unlock();
        if (next.action)
            next.action();
        else if (auto device = next.device.lock())
            device->deliverInput(next.report);
        lock.lock();
    }
}

SimBackend::SimBackend() : m_world(std::make_unique<SimWorld>()) {}
SimBackend::~SimBackend() = default;  // the channel goes first: it uses the world

std::unique_ptr<SimBackend> SimBackend::fromJson(const QByteArray &json, QString *error)
{
    const auto desc = parseWorld(json, error);
    if (!desc)
        return nullptr;
    auto backend = std::make_unique<SimBackend>();
    if (!backend->m_world->load(*desc, error))
        return nullptr;
    return backend;
}

SimBackend *SimBackend::installFromFile(const QString &path, QString *error)
{
    std::unique_ptr<SimBackend> world = fromFile(path, error);
    SimBackend *installed = world.get();
    if (world)
        setDeviceBackend(std::move(world));
    return installed;
}

std::unique_ptr<SimBackend> SimBackend::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QString("cannot read %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    QString parseError;
    auto backend = fromJson(file.readAll(), &parseError);
    if (!backend && error)
        *error = QString("%1: %2").arg(path, parseError);
    return backend;
}

CaptureSystem &SimBackend::capture() { return m_world->capture(); }
UsbSystem &SimBackend::usb() { return m_world->usb(); }
HidSystem &SimBackend::hid() { return m_world->hid(); }
AudioSystem &SimBackend::audio() { return m_world->audio(); }
AudioCapture &SimBackend::audioCapture() { return m_world->audioCapture(); }
SerialSystem &SimBackend::serial() { return m_world->serial(); }
HotKeySystem &SimBackend::hotKeys() { return m_world->hotKeys(); }

bool SimBackend::setJournalPath(const QString &path, QString *error)
{
    return m_world->journal().open(path, error);
}

bool SimBackend::plug(const QJsonObject &device, QString *error)
{
    const auto desc = parseDevice(device, error);
    return desc && m_world->plug(*desc, SimWorld::Announce::Yes, error);
}

bool SimBackend::unplug(const QString &id) { return m_world->unplug(id); }

QStringList SimBackend::deviceIds() const { return m_world->pluggedIds(); }

bool SimBackend::openControlChannel(const QString &path, QString *error)
{
    auto channel = std::make_unique<ControlChannel>(*m_world);
    if (!channel->listen(path, error))
        return false;
    m_control = std::move(channel);
    return true;
}

bool SimBackend::injectUvcFault(const QString &id, const UvcFault &fault)
{
    auto device = m_world->find(id);
    if (device)
        device->addFault(fault);
    return device != nullptr;
}

bool SimBackend::addHidReply(const QString &id, const HidReplyRule &rule)
{
    auto device = m_world->find(id);
    if (device)
        device->addHidRule(rule);
    return device != nullptr;
}

bool SimBackend::removeHidReplies(const QString &id, const QByteArray &match)
{
    auto device = m_world->find(id);
    if (device)
        device->removeHidRules(match);
    return device != nullptr;
}

bool SimBackend::sendInputReport(const QString &id, const QByteArray &report)
{
    auto device = m_world->find(id);
    return device && device->deliverInput(report);
}

bool SimBackend::changeFormat(const QString &id, const VideoFormat &format)
{
    auto capture = m_world->findCapture(id);
    if (!capture || !capture->device()->setActiveFormat(format))
        return false;
    m_world->capture().notifyFormatChanged(capture, format);
    return true;
}

bool SimBackend::setSilent(const QString &id, bool silent) { return m_world->setSilent(id, silent); }

bool SimBackend::dropFrames(const QString &id, int count)
{
    auto device = m_world->find(id);
    if (device)
        device->addDroppedFrames(count);
    return device != nullptr;
}

int SimBackend::runningCaptureSessions(const QString &id) const
{
    return m_world->capture().runningSessions(id);
}

quint64 SimBackend::capturedFrames(const QString &id) const
{
    auto device = m_world->find(id);
    return device ? device->capturedFrames() : 0;
}

std::optional<QByteArray> SimBackend::uvcValue(const QString &id, int unit, int selector) const
{
    auto device = m_world->find(id);
    return device ? device->controlValue(unit, selector) : std::nullopt;
}

bool SimBackend::simulateHotKey(int keyCode, uint32_t modifiers, bool pressed)
{
    return m_world->hotKeys().simulate(keyCode, modifiers, pressed);
}

void SimBackend::refuseHotKey(int keyCode, uint32_t modifiers)
{
    m_world->hotKeys().refuse(keyCode, modifiers);
}

}  // namespace vuridev::sim

namespace vuridev::sim {

std::map<QString, QByteArray> SimBackend::ispFiles(const QString &id) const
{
    const std::shared_ptr<IspFlash> flash = m_world->ispFlash(id);
    std::lock_guard<std::mutex> lock(flash->mutex);
    return flash->files;
}

QString SimBackend::ispVersion(const QString &id) const
{
    const std::shared_ptr<IspFlash> flash = m_world->ispFlash(id);
    std::lock_guard<std::mutex> lock(flash->mutex);
    return flash->version;
}

int SimBackend::ispReboots(const QString &id) const
{
    const std::shared_ptr<IspFlash> flash = m_world->ispFlash(id);
    std::lock_guard<std::mutex> lock(flash->mutex);
    return flash->reboots;
}

bool SimBackend::setIspFault(const QString &id, const QString &fault)
{
    const std::shared_ptr<SimDevice> device = m_world->find(id);
    if (!device)
        return false;
    device->setIspFault(fault);
    m_world->serial().setUpdateFault(id, fault);
    return true;
}

}  // namespace vuridev::sim
