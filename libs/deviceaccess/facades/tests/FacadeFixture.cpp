#include "FacadeFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "UVCZud.h"
#include "UVCZudManager.h"

namespace {

QJsonObject control(int unit, int selector, int size, const QString &cur = {}) {
  QJsonObject c{{"unit", unit}, {"selector", selector}, {"size", size}};
  if (!cur.isEmpty())
    c["cur"] = cur;
  return c;
}

// Extension numbers of the sample camera's model: 1 → unit 5, 2 → 6, 6 → 7,
// 8 → 9, 9 → 12, 10 → 8, 11 → 13.
QJsonArray extensionControls() {
  const QString zeros64 = QString(64, '0').toLatin1().toHex();
  const QString address = QByteArray("192.168.7.7").append(QByteArray(21, '\0')).toHex();
  return {
      control(5, 13, 2), control(5, 18, 3), control(5, 26, 1), control(5, 27, 4),
      control(5, 28, 3), control(6, 7, 4), control(6, 25, 1), control(6, 26, 4),
      control(6, 30, 4), control(7, 2, 1), control(7, 9, 1), control(7, 13, 32, address), control(9, 1, 1),
      control(9, 2, 60), control(9, 4, 60), control(9, 5, 16), control(9, 6, 60),
      control(9, 7, 60), control(12, 4, 1, "03"),
      control(12, 5, 1, "02"), control(12, 6, 1), control(12, 7, 2, "0100"),
      control(12, 8, 16, "0a000000140000001e00000028000000"), control(12, 25, 64, zeros64),
      control(8, 16, 12), control(8, 19, 62), control(13, 9, 9),
  };
}

}  // namespace

void settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void FacadeTest::SetUp() { install(2848); }

void FacadeTest::install(int cameraProductId) {
  QFile file(SAMPLE_DEVICES);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject world = QJsonDocument::fromJson(file.readAll()).object();
  QJsonArray devices = world["devices"].toArray();
  QJsonObject camera = devices[0].toObject();
  camera["productId"] = cameraProductId;
  QJsonObject uvc = camera["uvc"].toObject();
  QJsonArray controls = uvc["controls"].toArray();
  // The sample file lists some of them already; a control may appear once.
  auto listed = [&controls](const QJsonValue &extra) {
    for (const QJsonValue &c : controls)
      if (c["unit"] == extra["unit"] && c["selector"] == extra["selector"])
        return true;
    return false;
  };
  for (const QJsonValue &extra : extensionControls())
    if (!listed(extra))
      controls.append(extra);
  uvc["controls"] = controls;
  camera["uvc"] = uvc;
  devices[0] = camera;
  world["devices"] = devices;

  QString error;
  auto backend = vuridev::sim::SimBackend::fromJson(QJsonDocument(world).toJson(), &error);
  ASSERT_TRUE(backend) << error.toStdString();
  journalPath = QDir::home().filePath("device-journal.log");
  ASSERT_TRUE(backend->setJournalPath(journalPath));
  sim = backend.get();
  vuridev::setDeviceBackend(std::move(backend));
  UVCZud *master = device(kMaster);
  ASSERT_NE(master, nullptr);
  settle();
  // The master stands for the device the user selected: the camera.
  const DeviceInfoList list = master->getDeviceList();
  ASSERT_FALSE(list.isEmpty());
  master->setDevice(list[0].uniqueId);
  settle();
}

UVCZud *FacadeTest::device(int index) {
  return UVCZudManager::getInstance()->getUVCZudInstance(index);
}

QString FacadeTest::journal() const {
  QFile file(journalPath);
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

int FacadeTest::journalLines() const { return journal().count('\n'); }

QStringList FacadeTest::transfers(const QString &deviceId, const QString &what, int from) const {
  QStringList found;
  const QStringList lines = journal().split('\n');
  for (int i = from; i < lines.size(); ++i)
    if (lines[i].contains(" dev=" + deviceId + " ") && lines[i].contains(what))
      found << lines[i];
  return found;
}

QByteArray FacadeTest::uvc(int unit, int selector) const {
  return sim->uvcValue("ptz-camera", unit, selector).value_or(QByteArray());
}

void FacadeTest::reply(const QString &deviceId, const QByteArray &matchHex,
                       const QByteArray &replyBytes, int count, int delayMs) {
  vuridev::sim::HidReplyRule rule;
  rule.match = QByteArray::fromHex(matchHex);
  QByteArray report = QByteArray(1, '\x09') + replyBytes;
  if (report.size() < 512)
    report.append(QByteArray(512 - report.size(), '\0'));
  rule.replies = {report};
  rule.count = count;
  rule.delayMs = delayMs;
  ASSERT_TRUE(sim->addHidReply(deviceId, rule));
}
