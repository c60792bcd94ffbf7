// Serial ports, and pseudo-terminals that stand in for a serial device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace vuridev {

struct SerialPortDescription {
    QString portName;        // e.g. "ttyACM0"
    QString systemLocation;  // the path QSerialPort::setPortName accepts, e.g. "/dev/pts/5"
    QString description;
    QString serialNumber;
    std::optional<uint16_t> vendorId;
    std::optional<uint16_t> productId;
};

class SerialSystem {
public:
    virtual ~SerialSystem() = default;
    // Serial ports present now. Open one with QSerialPort on its systemLocation.
    virtual std::vector<SerialPortDescription> ports() const = 0;
};

// The controlling side of a pseudo-terminal. A QSerialPort opened on
// slavePath() talks to whoever reads and writes here, so a test or the
// simulator can play the device. Lives on the thread that created it.
class PseudoTerminal : public QObject {
    Q_OBJECT
public:
    explicit PseudoTerminal(QObject *parent = nullptr);
    ~PseudoTerminal() override;

    // False (with errorString()) when no pseudo-terminal can be made.
    bool open();
    bool isOpen() const;
    QString slavePath() const;
    QString errorString() const;

    QByteArray readAll();
    bool write(const QByteArray &bytes);

signals:
    void readyRead();

private:
    int m_fd = -1;
    int m_keepAliveFd = -1;
    QString m_slavePath;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
};

}  // namespace vuridev
