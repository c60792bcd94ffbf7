#include "simserial.h"

#include "journal.h"

namespace vuridev::sim {

SimSerialDevice::SimSerialDevice(const DeviceSpec &desc, Journal &journal)
    : m_id(desc.id), m_rules(desc.serialRules), m_journal(journal)
{
    m_description.description = desc.name;
    m_description.serialNumber = desc.serialNumber;
    m_description.vendorId = desc.vendorId;
    m_description.productId = desc.productId;
    connect(&m_pty, &PseudoTerminal::readyRead, this, &SimSerialDevice::onReadyRead);
}

bool SimSerialDevice::open(QString *error)
{
    if (!m_pty.open()) {
        if (error)
            *error = QString("device \"%1\": %2").arg(m_id, m_pty.errorString());
        return false;
    }
    m_description.systemLocation = m_pty.slavePath();
    m_description.portName = m_pty.slavePath().section('/', -1);
    return true;
}

SerialPortDescription SimSerialDevice::description() const { return m_description; }

void SimSerialDevice::onReadyRead()
{
    const QByteArray bytes = m_pty.readAll();
    if (bytes.isEmpty())
        return;
    m_journal.write(m_id, "serial", "port=" + m_description.portName, "out", bytes, "success");
    m_pending += bytes;
    // Answer every complete request at the front; keep a partial one for later.
    for (;;) {
        const HidReplyRule *best = nullptr;
        bool partial = false;
        for (const HidReplyRule &rule : m_rules) {
            if (m_pending.startsWith(rule.match) && (!best || rule.match.size() > best->match.size()))
                best = &rule;
            else if (rule.match.startsWith(m_pending))
                partial = true;
        }
        if (!best) {
            if (!partial)
                m_pending.clear();  // nothing can match: the device ignores it
            return;
        }
        m_pending.remove(0, best->match.size());
        for (const QByteArray &reply : best->replies) {
            const bool sent = m_pty.write(reply);
            m_journal.write(m_id, "serial", "port=" + m_description.portName, "in", reply,
                            sent ? "success" : "refused");
        }
    }
}

bool SimSerialSystem::add(const DeviceSpec &desc, QString *error)
{
    auto device = std::make_unique<SimSerialDevice>(desc, m_journal);
    if (!device->open(error))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices[desc.id] = std::move(device);
    return true;
}

void SimSerialSystem::remove(const QString &id)
{
    std::unique_ptr<SimSerialDevice> gone;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(id);
    if (it != m_devices.end()) {
        gone = std::move(it->second);
        m_devices.erase(it);
    }
}

std::vector<SerialPortDescription> SimSerialSystem::ports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SerialPortDescription> list;
    for (const auto &entry : m_devices)
        list.push_back(entry.second->description());
    return list;
}

}  // namespace vuridev::sim
