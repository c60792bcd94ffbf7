#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The developer window's probes of the program's own web server on
// 127.0.0.1: a central-management device's log archive (saved in Downloads,
// never over an existing file), its capabilities, its reboot, and a
// camera's zoom. Every outcome is stored as hid messages of the sender
// "HM GetLog". Each probe emits finished() once its last answer is handled.
class LocalProbes : public QObject {
  Q_OBJECT
public:
  explicit LocalProbes(quint16 port = 36680, QObject *parent = nullptr);

  void getHMDeviceLog(const QString &deviceId);
  void getHMDeviceSupport(const QString &deviceId);
  // Reboots without asking; the window confirms first.
  void rebootHMDevice(const QString &deviceId);
  void getCameraZoom(const QString &cameraSN);

  // "empty body", "non-text body", "unreadable text body", or the text cut
  // to 240 characters.
  static QString bodyPreview(const QByteArray &body, const QString &contentType);
  // The name to save a log under: the Content-Disposition file name's last
  // path component, or "fwLog.tar.gz".
  static QString logFileName(const QString &contentDisposition);

signals:
  void finished();

private:
  struct Answer {
    int status = 0;  // 0: no HTTP response
    QString contentType;
    QString contentDisposition;
    QByteArray body;
    QString transportError;
  };
  using Handler = std::function<void(const Answer &)>;

  // Stores the request line (with the URL for %1) unless it is empty.
  void get(const QString &path, const QList<QPair<QString, QString>> &query, int timeoutMs, const QString &requestLine,
           const Handler &handler);
  void handleLog(const Answer &answer);
  void runZoomProbe(int index, const QString &cameraSN);
  static void store(const QString &line);

  QNetworkAccessManager *network;
  quint16 port;
};
