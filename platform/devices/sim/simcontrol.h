// A local control of the simulated world for a person at the keyboard, so
// that hot plug can be tried on a running program: an owner-only Unix socket
// that takes one command a line and answers each with lines ending in "OK"
// or one "ERROR <reason>" line.
//
//   devices       every device the world knows, "<id> plugged" or "<id> unplugged"
//   unplug <id>   pulls the device out
//   plug <id>     plugs it back in as it was described
#pragma once

#include <QObject>
#include <QString>

class QLocalSocket;

namespace quarlo {
class LocalConnectionGate;
}

namespace vuridev::sim {

class SimWorld;

class ControlChannel final : public QObject {
    Q_OBJECT
public:
    explicit ControlChannel(SimWorld &world);
    ~ControlChannel() override;

    // Listens at `path`. A socket left there by an earlier run is replaced;
    // anything else there (a live socket, a file, another user's socket)
    // is left alone and the channel does not open.
    bool listen(const QString &path, QString *error);

private:
    void accept(QLocalSocket *client);
    void serve(QLocalSocket *client);
    QByteArray answer(const QByteArray &line);

    SimWorld &m_world;
    quarlo::LocalConnectionGate *m_server;
};

}  // namespace vuridev::sim
