// The VuriACApp program itself: exit codes of its command line, the log
// file, a second start on a taken port, "closeapp" ending the process, and
// a flood of connections under a tight open-file limit.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/resource.h>

#include "silentflood.h"
#include "qtwait.h"
#include "testenv.h"

namespace {

using vuritest::waitFor;

QString logPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Vuri/Vuri_Voda/log/VuriACAppLog_0.txt"));
}

int runToEnd(const QStringList &args, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(VURIACAPP_PATH), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    if (output)
        *output = process.readAll();
    return process.exitCode();
}

TEST(ServiceProgram, CommandLineExitCodes)
{
    QByteArray output;
    EXPECT_EQ(runToEnd({"--help"}, &output), 0);
    EXPECT_TRUE(output.contains("--qrnum <count>"));
    EXPECT_EQ(runToEnd({"--sn4=ABC", "--no-browser"}), 1);
    EXPECT_EQ(runToEnd({"--bogus"}), 1);
}

TEST(ServiceProgram, SecondStartOnATakenPortLeavesTheLogAlone)
{
    QDir().mkpath(QFileInfo(logPath()).path());
    QFile log(logPath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("running instance line\n");
    log.close();

    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    QByteArray output;
    EXPECT_EQ(runToEnd({"--no-browser", "--http-port", QString::number(holder.serverPort())}, &output), 1);
    EXPECT_TRUE(output.contains("HTTP server listen failed"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("running instance line\n"));
}

TEST(ServiceProgram, CloseAppEndsTheProcessAndTheLogHasTheRun)
{
    const int port = vuritest::reservePort();
    ASSERT_GT(port, 0);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(VURIACAPP_PATH),
                  {"--no-browser", "--qrnum", "9", "-sn1", "A1", "--http-port", QString::number(port),
                   "--mjpeg-base-port", "0"});
    ASSERT_TRUE(process.waitForStarted());

    QByteArray reply;
    const auto request = [&](const QByteArray &line) {
        reply.clear();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(200))
            return false;
        socket.write(line + "\r\n\r\n");
        while (socket.waitForReadyRead(2000))
            reply += socket.readAll();
        return !reply.isEmpty();
    };
    ASSERT_TRUE(waitFor([&] { return request("GET /getappstatus HTTP/1.1"); }, 60000));
    EXPECT_TRUE(reply.contains("\"QrTargetCount\":5"));
    ASSERT_TRUE(request("GET /misc?action=closeapp HTTP/1.1"));
    EXPECT_TRUE(reply.contains("\"Result\":true"));
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    QFile log(logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("warning: [VuriACApp] --qrnum out of range: 9 ; clamped to: 5")) << text.constData();
    EXPECT_TRUE(text.contains("[VuriACApp] camera SN filter: (\"A1\")"));
    EXPECT_TRUE(text.contains("[VuriACApp] event loop exited: 0"));
    EXPECT_FALSE(text.contains("running instance line"));
}

// With few descriptors to spare, connections that send nothing are refused
// past the room (the 503 at once), the program never reaches its open-file
// limit, answers meanwhile and afterwards, and lives on.
TEST(ServiceProgram, SilentConnectionsUnderATightFileLimitAreRefusedAndItLivesOn)
{
    const int port = vuritest::reservePort();
    ASSERT_GT(port, 0);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(VURIACAPP_PATH),
                  {"--no-browser", "--http-port", QString::number(port), "--mjpeg-base-port", "0"});
    ASSERT_TRUE(process.waitForStarted());
    const QByteArray status = "GET /getappstatus HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(waitFor([&] { return vuritest::exchange(quint16(port), status).contains("\"Result\":true"); }));

    // Room for 16 connections beyond the 64 descriptors every server of the
    // suite leaves to the program: fewer than the HTTP server's places.
    const QString pid = QString::number(process.processId());
    rlimit tight{};
    ASSERT_EQ(::prlimit(pid_t(process.processId()), RLIMIT_NOFILE, nullptr, &tight), 0);
    tight.rlim_cur = rlim_t(vuritest::openFiles(pid) + 64 + 16);
    ASSERT_EQ(::prlimit(pid_t(process.processId()), RLIMIT_NOFILE, &tight, nullptr), 0);
    {
        constexpr int flood = 400;
        int most = 0;
        vuritest::SilentFlood silent(quint16(port), flood,
                                        [&] { most = std::max(most, vuritest::openFiles(pid)); });
        EXPECT_TRUE(waitFor([&] {
            most = std::max(most, vuritest::openFiles(pid));
            return silent.closedWith("HTTP/1.1 503 too many connections\r\n") >= flood - 16;
        })) << silent.closedWith();
        EXPECT_TRUE(vuritest::exchange(quint16(port), status).startsWith("HTTP/1.1 "));
        most = std::max(most, vuritest::openFiles(pid));
        EXPECT_LE(most, int(tight.rlim_cur) - 32);
        ASSERT_EQ(process.state(), QProcess::Running);
    }
    // Served again once the flood has gone.
    EXPECT_TRUE(waitFor([&] { return vuritest::exchange(quint16(port), status).contains("\"Result\":true"); }));
    EXPECT_TRUE(vuritest::exchange(quint16(port), "GET /closeapp HTTP/1.1\r\n\r\n").contains("\"Result\":true"));
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
