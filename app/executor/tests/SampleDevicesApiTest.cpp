// The sample devices that ship with the program, asked through the real web
// server as a newcomer's tour asks them: each action answers what a user of
// the real device gets, with the fields the web UI reads.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "CoreWorld.h"
#include "WebWorld.h"

namespace {

constexpr const char *kSpeakerphoneSerial = "2311020002";

// The first ".m4a" file in the folder that starts like one and has grown
// past `bytes`; empty while there is none.
QString recordingIn(const QString &folder, qint64 bytes) {
  QDirIterator it(folder, {QStringLiteral("*.m4a")}, QDir::Files);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.size() > bytes && file.open(QIODevice::ReadOnly) && file.read(12).mid(4, 4) == "ftyp")
      return file.fileName();
  }
  return QString();
}

TEST(SampleDevicesApi, ActionsAnswerWhatTheRealDevicesAnswer) {
  // The recording lands in the temporary folder: one of this test's own.
  static QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  qputenv("TMPDIR", QFile::encodeName(temp.path()));
  QDir().mkpath(QDir::home().filePath("Documents/Vuri/Vuri_Voda"));
  WebWorld &web = WebWorld::get();
  ASSERT_EQ(web.core.agent->getCurrentUvcId(), CoreWorld::kCameraSerial);

  const QByteArray camera = QByteArray("&UVCID=") + CoreWorld::kCameraSerial;
  const QByteArray speakerphone = QByteArray("&UVCID=") + kSpeakerphoneSerial;
  struct Case {
    QByteArray target;
    QJsonObject fields;  // besides "Reason" "OK" and "Result" true
    bool settles = false; // asked again until it holds: a camera report under way keeps the last answer
    bool listed = false;  // the fields are the camera's entry in the reply's "List"
  } cases[] = {
      // The camera's white-balance gains: defaults, then a write read back.
      {"/setting?action=getwhitebalancergain" + camera, {{"Value", 1536}}},
      {"/setting?action=getwhitebalancebgain" + camera, {{"Value", 1280}}},
      {"/setting?action=setwhitebalancergainbgain" + camera + "&RGain=1700&BGain=1200", {}},
      {"/setting?action=getwhitebalancergain" + camera, {{"Value", 1700}}},
      {"/setting?action=getwhitebalancebgain" + camera, {{"Value", 1200}}},
      // The camera's network settings, then a fixed address read back.
      {"/setting?action=getip" + camera,
       {{"Mode", 0}, {"IP", "192.0.2.61"}, {"Subnet", "255.255.255.0"}, {"Gateway", "192.0.2.1"},
        {"DNS", "192.0.2.53"}}},
      {"/setting?action=setip&mode=0&ip=192.0.2.70&subnet=255.255.255.0&gateway=192.0.2.1&dns=192.0.2.53", {}},
      {"/setting?action=getip" + camera, {{"Mode", 0}, {"IP", "192.0.2.70"}}, true},
      // The camera list reports the address the camera now has, not the one
      // read at its plug-in.
      {"/list?action=getlist", {{"IpAddress", "192.0.2.70"}, {"MacAddress", "00:00:5E:00:53:61"}}, true, true},
      // The host's own network and the camera mode (no virtual stream).
      {"/list?action=getmode", {{"Mode", 0}}},
      {"/list?action=getip", {}},
      {"/list?action=getmacandip", {}},
      // The audio test records from the speakerphone's microphone.
      {"/diag?action=startrecaudio" + speakerphone, {}},
  };
  // The camera's entry of a list reply; empty when it is not listed.
  const auto entryOf = [](const QJsonObject &reply) {
    for (const QJsonValue &entry : reply.value("List").toArray())
      if (entry.toObject().value("UvcId").toString() == QLatin1String(CoreWorld::kCameraSerial))
        return entry.toObject();
    return QJsonObject();
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target.toStdString());
    const auto read = [&] {
      const QJsonObject reply = WebWorld::json(web.get(c.target, 25000));
      return c.listed ? entryOf(reply) : reply;
    };
    QJsonObject reply = read();
    if (c.settles)
      CoreWorld::waitFor(
          [&] {
            for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
              if (reply.value(it.key()) != it.value())
                return (reply = read()), false;
            return true;
          },
          30000);
    if (c.listed) {
      // It stays: the address watch after the write showed the new address
      // only until the next report put the one kept since the plug-in back.
      CoreWorld::waitFor([] { return false; }, 2000);
      reply = read();
    } else {
      EXPECT_EQ(reply.value("Reason").toString().toStdString(), "OK");
      EXPECT_TRUE(reply.value("Result").toBool());
    }
    for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
      EXPECT_EQ(reply.value(it.key()).toVariant().toString().toStdString(),
                it.value().toVariant().toString().toStdString())
          << it.key().toStdString();
  }

  // The recording holds sound: a tone encodes to far more than silence would.
  EXPECT_TRUE(CoreWorld::waitFor([&] { return !recordingIn(temp.path(), 20000).isEmpty(); }, 30000))
      << "no recording with sound in " << temp.path().toStdString();
}

} // namespace
