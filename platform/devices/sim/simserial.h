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

class SimSerialDevice final : public QObject {
    Q_OBJECT
public:
    SimSerialDevice(const DeviceSpec &desc, Journal &journal);
    bool open(QString *error);
    SerialPortDescription description() const;

private:
    void onReadyRead();

    const QString m_id;
    SerialPortDescription m_description;
    std::vector<HidReplyRule> m_rules;
    Journal &m_journal;
    PseudoTerminal m_pty;
    QByteArray m_pending;
};

class SimSerialSystem final : public SerialSystem {
public:
    explicit SimSerialSystem(Journal &journal) : m_journal(journal) {}
    bool add(const DeviceSpec &desc, QString *error);
    void remove(const QString &id);
    std::vector<SerialPortDescription> ports() const override;

private:
    Journal &m_journal;
    mutable std::mutex m_mutex;
    std::map<QString, std::unique_ptr<SimSerialDevice>> m_devices;
};

}  // namespace vuridev::sim
