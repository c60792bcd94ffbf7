// Simulated serial devices: each is a pseudo-terminal whose far side answers
// scripted requests, so a program opens it with QSerialPort like a real port.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "simconfig.h"
#include "vuridevices/serial.h"

namespace vuridev::sim {

class Journal;
class DeviceHost;

class SimSerialDevice final : public QObject {
    Q_OBJECT
public:
    SimSerialDevice(const DeviceDescription &desc, DeviceHost &host);
    bool open(QString *error);
    SerialPortDescription description() const;
    bool setUpdateFault(const QString &fault);

private:
    void onReadyRead();
    void answerRules();
    void takeUpdateBlocks();
    void send(const QByteArray &reply);

    const QString m_id;
    SerialPortDescription m_description;
    std::vector<HidReplyRule> m_rules;
    std::optional<SerialUpdateProfile> m_update;
    DeviceHost &m_host;
    Journal &m_journal;
    PseudoTerminal m_pty;
    QByteArray m_pending;
    QByteArray m_file;          // the firmware file being received
    size_t m_progressStep = 0;  // the next progress reply
};

class SimSerialSystem final : public SerialSystem {
public:
    explicit SimSerialSystem(DeviceHost &host) : m_host(host) {}
    bool add(const DeviceDescription &desc, QString *error);
    bool has(const QString &id) const;
    // The serial update end of `id` meets `fault` from now on; false when it
    // has none.
    bool setUpdateFault(const QString &id, const QString &fault);
    void remove(const QString &id);
    std::vector<SerialPortDescription> ports() const override;

private:
    DeviceHost &m_host;
    mutable std::mutex m_mutex;
    std::map<QString, std::unique_ptr<SimSerialDevice>> m_devices;
};

}  // namespace vuridev::sim
