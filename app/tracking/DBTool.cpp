#include "DBTool.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include "RegularFile.h"
#include "StringCipher.h"

namespace {

// One connection at a time (the mutex guards it), under a name of its own so
// that no other user of Qt SQL's default connection is disturbed.
const QString kConnectionName = QStringLiteral("CameraLink");

// Stored passwords carry this prefix; a value without it is a clear text
// written by an earlier version and is read as it is.
const QString kCipherMarker = QStringLiteral("enc1:");

const QStringList kLinkColumns = {
    QStringLiteral("ID"),
    QStringLiteral("CameraID"),
    QStringLiteral("LinkName"),
    QStringLiteral("MicrophoneModel"),
    QStringLiteral("CameraIP"),
    QStringLiteral("CameraAccount"),
    QStringLiteral("CameraPassword"),
    QStringLiteral("MicrophoneIP"),
    QStringLiteral("LinkType"),
    QStringLiteral("PresetTriggerTime"),
    QStringLiteral("ReturnToPreset0Time"),
    QStringLiteral("PresetBindingChannel1"),
    QStringLiteral("PresetBindingChannel2"),
    QStringLiteral("PresetBindingChannel3"),
    QStringLiteral("PresetBindingChannel4"),
    QStringLiteral("PresetBindingChannel5"),
    QStringLiteral("PresetBindingChannel6"),
    QStringLiteral("PresetBindingChannel7"),
    QStringLiteral("PresetBindingChannel8"),
    QStringLiteral("LinkEnable"),
};

constexpr int kPresetCount = 8;

QString sealPassword(const QString &password) {
  if (password.isEmpty())
    return password;
  return kCipherMarker + StringCipher(settingsCipherKey()).encrypt(password);
}

QString openPassword(const QString &stored) {
  if (!stored.startsWith(kCipherMarker))
    return stored;
  return StringCipher(settingsCipherKey()).decrypt(stored.mid(kCipherMarker.size()));
}

// Callers pass eight bindings; a shorter list is padded with "no preset".
int presetAt(const QList<int> &presets, int i) { return i < presets.size() ? presets.at(i) : 0; }

bool exec(QSqlDatabase &db, const QString &sql, const QVariantList &values = {}) {
  QSqlQuery query(db);
  if (!query.prepare(sql)) {
    qDebug() << "DBTool: cannot prepare" << sql << query.lastError().text();
    return false;
  }
  for (const QVariant &v : values)
    query.addBindValue(v);
  if (!query.exec()) {
    qDebug() << "DBTool: statement failed" << sql << query.lastError().text();
    return false;
  }
  return true;
}

} // namespace

// The open-run-close span of one call: holds the mutex and the connection.
class DBTool::Session {
public:
  explicit Session(DBTool *tool) : locker(&tool->mutex) {
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
    db.setDatabaseName(vuri::sys::regularFileOrNowhere(tool->databasePath()));
    opened = db.open();
    if (!opened) {
      qDebug() << "DBTool: cannot open" << tool->databasePath() << db.lastError().text();
      return;
    }
    createMissingTables();
  }
  ~Session() {
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnectionName);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  bool isOpen() const { return opened; }
  bool run(const QString &sql, const QVariantList &values = {}) {
    return opened && exec(db, sql, values);
  }
  QSqlQuery select(const QString &sql, const QVariantList &values) {
    QSqlQuery query(db);
    if (!opened || !query.prepare(sql))
      return query;
    for (const QVariant &v : values)
      query.addBindValue(v);
    if (!query.exec())
      qDebug() << "DBTool: query failed" << sql << query.lastError().text();
    return query;
  }

private:
  void createMissingTables() {
    const QStringList tables = db.tables();
    if (!tables.contains(QStringLiteral("Link")))
      exec(db, QStringLiteral(
                   "create table Link (ID varchar(20), CameraID varchar(30), LinkName varchar(30), "
                   "MicrophoneModel varchar(60), CameraIP varchar(20), CameraAccount varchar(20), "
                   "CameraPassword varchar(20), MicrophoneIP varchar(20), LinkType varchar(20), "
                   "PresetTriggerTime int, ReturnToPreset0Time int, PresetBindingChannel1 int, "
                   "PresetBindingChannel2 int, PresetBindingChannel3 int, PresetBindingChannel4 int, "
                   "PresetBindingChannel5 int, PresetBindingChannel6 int, PresetBindingChannel7 int, "
                   "PresetBindingChannel8 int, LinkEnable bool)"));
    if (!tables.contains(QStringLiteral("CameraName")))
      exec(db, QStringLiteral("create table CameraName (ID varchar(20), CameraName varchar(30))"));
    if (!tables.contains(QStringLiteral("Language"))) {
      exec(db, QStringLiteral("create table Language (ID varchar(20), Language varchar(30))"));
      exec(db, QStringLiteral("insert into Language values(\"Code\", \"en_us\")"));
    }
  }

  QMutexLocker locker;
  QSqlDatabase db;
  bool opened = false;
};

DBTool *DBTool::getInstance() {
  static DBTool *instance = new DBTool;
  return instance;
}

DBTool::DBTool()
    : folderPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                 QStringLiteral("/Vuri/Vuri_Voda/")) {}

QString DBTool::databasePath() const { return folderPath + QStringLiteral("CameraLink.db"); }

bool DBTool::DBOpen() { return Session(this).isOpen(); }

bool DBTool::DBInsertLink(QString ID, QString CameraID, QString DeviceName, QString DeviceType,
                          QString LinkType, QString CameraIP, QString CameraAccount,
                          QString CameraPassword, QString MicrophoneIP, int PresetTriggerTime,
                          int ReturnToPreset0Time, QList<int> Presets, int Enable) {
  QVariantList values{ID,           CameraID,          DeviceName,          DeviceType,
                      CameraIP,     CameraAccount,     sealPassword(CameraPassword),
                      MicrophoneIP, LinkType,          PresetTriggerTime,   ReturnToPreset0Time};
  for (int i = 0; i < kPresetCount; ++i)
    values << presetAt(Presets, i);
  values << Enable;
  bool ok;
  {
    Session session(this);
    ok = session.run(QStringLiteral("insert into Link values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                     "?, ?, ?, ?, ?, ?, ?)"),
                     values);
  }
  if (ok)
    emit DatabaseModified(CameraID, false);
  return ok;
}

QList<Link> DBTool::DBGetLinks(QString UVCID) {
  QList<Link> links;
  Session session(this);
  QSqlQuery query = UVCID.isEmpty()
                        ? session.select(QStringLiteral("SELECT * FROM Link"), {})
                        : session.select(QStringLiteral("SELECT * FROM Link WHERE CameraID = ?"),
                                         {UVCID});
  while (query.isActive() && query.next()) {
    auto text = [&query](const char *column) { return query.value(column).toString(); };
    auto number = [&query](const char *column) { return query.value(column).toInt(); };
    Link link;
    link.ID = text("ID");
    link.CameraID = text("CameraID");
    link.CameraIP = text("CameraIP");
    link.CameraAccount = text("CameraAccount");
    link.CameraPassword = openPassword(text("CameraPassword"));
    link.MicrophoneIP = text("MicrophoneIP");
    link.LinkName = text("LinkName");
    link.MicrophoneModel = text("MicrophoneModel");
    link.LinkType = text("LinkType");
    link.PresetTriggerTime = number("PresetTriggerTime");
    link.ReturnToPreset0Time = number("ReturnToPreset0Time");
    for (int i = 1; i <= kPresetCount; ++i)
      link.Presets << number(QStringLiteral("PresetBindingChannel%1").arg(i).toLatin1().constData());
    link.LinkEnable = number("LinkEnable");
    // The password stays out of the log.
    qDebug().noquote() << "DBTool link:" << link.ID << link.CameraID << link.CameraIP
                       << link.CameraAccount << link.MicrophoneIP << link.LinkName
                       << link.MicrophoneModel << link.LinkType;
    links << link;
  }
  return links;
}

bool DBTool::DBUpdateLink(QString ID, QString CameraID, QString DeviceName, QString DeviceType,
                          QString LinkType, QString CameraIP, QString CameraAccount,
                          QString CameraPassword, QString MicrophoneIP, int PresetTriggerTime,
                          int ReturnToPreset0Time, QList<int> Presets, int Enable) {
  const QList<QPair<QString, QVariant>> linkColumns = {
      {QStringLiteral("LinkName"), DeviceName},
      {QStringLiteral("MicrophoneModel"), DeviceType},
      {QStringLiteral("LinkType"), LinkType},
      {QStringLiteral("CameraIP"), CameraIP},
      {QStringLiteral("CameraAccount"), CameraAccount},
      {QStringLiteral("CameraPassword"), sealPassword(CameraPassword)},
      {QStringLiteral("MicrophoneIP"), MicrophoneIP},
  };
  Session session(this);
  bool ok = session.isOpen();
  for (const auto &column : linkColumns)
    ok &= session.run(QStringLiteral("UPDATE Link SET %1 = ? WHERE ID = ? AND CameraID = ?")
                          .arg(column.first),
                      {column.second, ID, CameraID});
  ok &= session.run(QStringLiteral("UPDATE Link SET PresetTriggerTime = ? WHERE CameraID = ?"),
                    {PresetTriggerTime, CameraID});
  ok &= session.run(QStringLiteral("UPDATE Link SET ReturnToPreset0Time = ? WHERE CameraID = ?"),
                    {ReturnToPreset0Time, CameraID});
  for (int i = 0; i < kPresetCount; ++i)
    ok &= session.run(
        QStringLiteral("UPDATE Link SET PresetBindingChannel%1 = ? WHERE ID = ? AND CameraID = ?")
            .arg(i + 1),
        {presetAt(Presets, i), ID, CameraID});
  ok &= session.run(QStringLiteral("UPDATE Link SET LinkEnable = ? WHERE ID = ? AND CameraID = ?"),
                    {Enable, ID, CameraID});
  return ok;
}

bool DBTool::DBUpdateLinkOneField(QString ID, QString CameraID, QString Field, QString Value) {
  // The column name cannot be bound, so only the table's own names pass.
  if (!kLinkColumns.contains(Field)) {
    qDebug() << "DBTool: no link column named" << Field;
    return false;
  }
  const QVariant value = Field == QLatin1String("CameraPassword") ? sealPassword(Value) : Value;
  bool ok;
  {
    Session session(this);
    if (Field == QLatin1String("PresetTriggerTime") || Field == QLatin1String("ReturnToPreset0Time"))
      ok = session.run(QStringLiteral("UPDATE Link SET %1 = ? WHERE CameraID = ?").arg(Field),
                       {value, CameraID});
    else
      ok = session.run(QStringLiteral("UPDATE Link SET %1 = ? WHERE ID = ? AND CameraID = ?").arg(Field),
                       {value, ID, CameraID});
  }
  if (ok)
    emit DatabaseModified(CameraID, false);
  return ok;
}

bool DBTool::DBResetLink(QString CameraID) {
  bool ok;
  {
    Session session(this);
    ok = session.run(QStringLiteral("DELETE FROM Link WHERE CameraID = ?"), {CameraID});
  }
  if (ok)
    emit DatabaseModified(CameraID, false);
  return ok;
}

bool DBTool::DBDeleteLink(QString ID) {
  Session session(this);
  return session.run(QStringLiteral("DELETE FROM Link WHERE ID = ?"), {ID});
}

bool DBTool::DBInsertCameraName(QString ID, QString CameraName) {
  Session session(this);
  QSqlQuery lookup = session.select(QStringLiteral("SELECT * FROM CameraName WHERE ID = ?"), {ID});
  if (lookup.isActive() && lookup.next())
    return session.run(QStringLiteral("UPDATE CameraName SET CameraName = ? WHERE ID = ?"),
                       {CameraName, ID});
  return session.run(QStringLiteral("insert into CameraName values(?, ?)"), {ID, CameraName});
}

QString DBTool::DBGetCameraName(QString ID) {
  Session session(this);
  QSqlQuery query = session.select(QStringLiteral("SELECT CameraName FROM CameraName WHERE ID = ?"), {ID});
  return query.isActive() && query.next() ? query.value(0).toString() : QString();
}

bool DBTool::DBSetLanguage(QString Lan) {
  Session session(this);
  QSqlQuery lookup =
      session.select(QStringLiteral("SELECT * FROM Language WHERE ID = ?"), {QStringLiteral("Code")});
  qDebug() << "Error Text:" << lookup.lastError().text();
  if (lookup.isActive() && lookup.next())
    return session.run(QStringLiteral("UPDATE Language SET Language = ? WHERE ID = ?"),
                       {Lan, QStringLiteral("Code")});
  return session.run(QStringLiteral("insert into Language values(?, ?)"), {QStringLiteral("Code"), Lan});
}

QString DBTool::DBGetLanguage() {
  Session session(this);
  QSqlQuery query =
      session.select(QStringLiteral("SELECT Language FROM Language WHERE ID = ?"), {QStringLiteral("Code")});
  return query.isActive() && query.next() ? query.value(0).toString() : QString();
}
