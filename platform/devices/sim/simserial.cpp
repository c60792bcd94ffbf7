#include "simserial.h"

#include <QCryptographicHash>
#include <QtEndian>

#include "isp.h"
#include "journal.h"
#include "simdevice.h"

namespace vuridev::sim {

namespace {

// The commands of the update blocks.
enum : uint8_t { FileStart = 0, FileData = 1, FileEnd = 2, FwUpdate = 4, Progress = 5 };
constexpr int kBlockHeader = 5;

}  // namespace

SimSerialDevice::SimSerialDevice(const DeviceDescription &desc, DeviceHost &host)
    : m_id(desc.id), m_rules(desc.serialRules), m_update(desc.serialUpdate), m_host(host),
      m_journal(host.journal())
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

bool SimSerialDevice::setUpdateFault(const QString &fault)
{
    if (!m_update)
        return false;
    m_update->fault = fault;
    return true;
}

void SimSerialDevice::onReadyRead()
{
    const QByteArray bytes = m_pty.readAll();
    if (bytes.isEmpty())
        return;
    m_pending += bytes;
    if (m_update) {
        takeUpdateBlocks();
        return;
    }
    m_journal.write(m_id, "serial", "port=" + m_description.portName, "out", bytes, "success");
    answerRules();
}

void SimSerialDevice::send(const QByteArray &reply)
{
    const bool sent = m_pty.write(reply);
    m_journal.write(m_id, "serial", "port=" + m_description.portName, "in", reply, sent ? "success" : "refused");
}

void SimSerialDevice::answerRules()
{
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
        for (const QByteArray &reply : best->replies)
            send(reply);
    }
}

void SimSerialDevice::takeUpdateBlocks()
{
    const int block = m_update->block;
    while (m_pending.size() >= block) {
        const QByteArray frame = m_pending.left(block);
        m_pending.remove(0, block);
        const uint8_t command = uint8_t(frame.at(0));
        const quint32 length = qFromLittleEndian<quint32>(frame.constData() + 1);
        // One journal line per block, without the payload: a file is thousands of blocks.
        m_journal.write(m_id, "serial", QString("port=%1 command=%2 length=%3").arg(m_description.portName).arg(command).arg(length),
                        "out", QByteArray(), "success");
        switch (command) {
        case FileStart:
            m_file.clear();
            m_progressStep = 0;
            break;
        case FileData:
            m_file += frame.mid(kBlockHeader, int(qMin<quint32>(length, quint32(block - kBlockHeader))));
            break;
        case FileEnd: {
            const QByteArray digest = m_update->fault == "bad-md5"
                                          ? QCryptographicHash::hash(m_file + "#", QCryptographicHash::Md5)
                                          : QCryptographicHash::hash(m_file, QCryptographicHash::Md5);
            send(digest.toHex().toUpper());
            break;
        }
        case FwUpdate:
        case Progress: {
            if (m_progressStep >= m_update->progress.size())
                break;  // done: nothing more to say
            const int value = m_update->progress[m_progressStep++];
            send(QByteArray(1, char(value)));
            if (value == 100) {
                // The new firmware is in: keep it and restart with its version.
                const std::shared_ptr<IspFlash> flash = m_host.ispFlash(m_id);
                {
                    std::lock_guard<std::mutex> lock(flash->mutex);
                    flash->files["serial"] = m_file;
                    if (!m_update->version.isEmpty())
                        flash->version = m_update->version;
                    ++flash->reboots;
                }
                m_host.rebootLater(m_id, m_update->rebootMs);
            }
            break;
        }
        default:
            break;
        }
    }
}

bool SimSerialSystem::add(const DeviceDescription &desc, QString *error)
{
    auto device = std::make_unique<SimSerialDevice>(desc, m_host);
    if (!device->open(error))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices[desc.id] = std::move(device);
    return true;
}

bool SimSerialSystem::setUpdateFault(const QString &id, const QString &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(id);
    return it != m_devices.end() && it->second->setUpdateFault(fault);
}

bool SimSerialSystem::has(const QString &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.count(id) != 0;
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
