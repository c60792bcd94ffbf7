#include "simcontrol.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <quarlo/localconnectiongate.h>

#include "simworld.h"
#include "vuridevices/sim.h"

namespace vuridev::sim {

namespace {

// A line longer than this is no command: the client is dropped.
constexpr int kMaxLine = 1024;
// Clients at a time; one past them is disconnected at once.
constexpr int kMaxClients = 16;

bool peerIsThisUser(QLocalSocket *client)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

}  // namespace

ControlChannel::ControlChannel(SimWorld &world)
    : m_world(world), m_server(new quarlo::LocalConnectionGate(kMaxClients, "sim control channel", this))
{
    // The socket file is made owner-only before it takes its name.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &quarlo::LocalConnectionGate::admitted, this, &ControlChannel::accept);
}

ControlChannel::~ControlChannel() = default;

QString SimBackend::defaultControlPath()
{
    const QString named = qEnvironmentVariable("VURI_DEVICE_SIM_CONTROL");
    if (!named.isEmpty())
        return named;
    // One socket per program: the main program and its helpers each run a
    // world of their own from the same file.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/vuri-devices-%1.sock").arg(QString::fromLocal8Bit(program_invocation_short_name));
}

bool ControlChannel::listen(const QString &path, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    struct stat st {};
    const QByteArray local = QFile::encodeName(path);
    if (::lstat(local.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid())
            return fail(QStringLiteral("something else is there; left alone"));
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500))
            return fail(QStringLiteral("another program listens there"));
        // Left by a run that ended without closing it.
        QLocalServer::removeServer(path);
    } else if (errno != ENOENT) {
        return fail(QString::fromLocal8Bit(strerror(errno)));
    }
    if (!m_server->listen(path))
        return fail(m_server->errorString());
    return true;
}

void ControlChannel::accept(QLocalSocket *client)
{
    client->setParent(this);
    // The socket's mode already keeps others out; the peer is checked too.
    if (!peerIsThisUser(client)) {
        client->abort();
        client->deleteLater();
        return;
    }
    client->setReadBufferSize(kMaxLine);
    connect(client, &QLocalSocket::readyRead, this, [this, client] { serve(client); });
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    serve(client);  // lines may have come with the connection
}

void ControlChannel::serve(QLocalSocket *client)
{
    while (client->canReadLine()) {
        client->write(answer(client->readLine().trimmed()));
        // Out at once: a client that sent its line and shut its side (as
        // `echo … | socat` does) is closed as soon as that end is read.
        client->flush();
    }
    // A full buffer without a line end holds no command.
    if (client->bytesAvailable() >= kMaxLine) {
        client->write("ERROR the line is too long\n");
        client->disconnectFromServer();
    }
}

QByteArray ControlChannel::answer(const QByteArray &line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray command = words.value(0);
    const QString id = QString::fromUtf8(words.value(1));
    if (command == "devices" && words.size() == 1) {
        QByteArray text;
        const QStringList plugged = m_world.pluggedIds();
        for (const QString &known : m_world.knownIds())
            text += known.toUtf8() + (plugged.contains(known) ? " plugged" : " unplugged") +
                    (m_world.isSilent(known) ? " silent\n" : "\n");
        return text + "OK\n";
    }
    if (command == "captures" && words.size() == 1) {
        QByteArray text;
        for (const PluggedDevice &p : m_world.plugged()) {
            if (!p.capture)
                continue;
            const QString id = p.device->desc().id;
            text += id.toUtf8() + ' ' + QByteArray::number(m_world.capture().runningSessions(id)) + ' ' +
                    QByteArray::number(p.device->capturedFrames()) + '\n';
        }
        return text + "OK\n";
    }
    if (command == "unplug" && words.size() == 2) {
        if (!m_world.unplug(id))
            return "ERROR no device \"" + id.toUtf8() + "\" is plugged in\n";
        return "OK\n";
    }
    if (command == "plug" && words.size() == 2) {
        QString error;
        if (!m_world.plugBack(id, &error))
            return "ERROR " + error.toUtf8() + "\n";
        return "OK\n";
    }
    if ((command == "silent" || command == "answer") && words.size() == 2) {
        if (!m_world.setSilent(id, command == "silent"))
            return "ERROR no device \"" + id.toUtf8() + "\" is known\n";
        return "OK\n";
    }
    return "ERROR commands: devices, captures, unplug <id>, plug <id>, silent <id>, answer <id>\n";
}

}  // namespace vuridev::sim
