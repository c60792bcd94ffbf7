#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "DBTool.h"

namespace {

class DBToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    db = DBTool::getInstance();
    QFile::remove(db->databasePath());
    QDir().mkpath(QFileInfo(db->databasePath()).path());
  }

  void insert(const QString &id, const QString &camera, const QString &name = QStringLiteral("Link"),
              const QString &password = QStringLiteral("secret")) {
    ASSERT_TRUE(db->DBInsertLink(id, camera, name, QStringLiteral("Shure (MXA310/710/910)"),
                                 QStringLiteral("USB"), QStringLiteral("10.0.0.5"),
                                 QStringLiteral("admin"), password, QStringLiteral("10.0.0.9"), 1, 3,
                                 {1, 2, 3, 4, 5, 6, 7, 8}, 1));
  }

  // What the file holds, read past the store.
  QString rawColumn(const QString &column, const QString &id) {
    QString value;
    {
      QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
      raw.setDatabaseName(db->databasePath());
      raw.open();
      QSqlQuery q(raw);
      q.prepare(QStringLiteral("SELECT %1 FROM Link WHERE ID = ?").arg(column));
      q.addBindValue(id);
      q.exec();
      if (q.next())
        value = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return value;
  }

  DBTool *db = nullptr;
};

TEST_F(DBToolTest, NewFileHasTablesAndDefaultLanguage) {
  EXPECT_TRUE(db->DBOpen());
  EXPECT_EQ(db->DBGetLanguage(), "en_us");
  EXPECT_TRUE(db->DBSetLanguage(QStringLiteral("zh_tw")));
  EXPECT_EQ(db->DBGetLanguage(), "zh_tw");
  EXPECT_TRUE(db->DBGetLinks().isEmpty());
}

TEST_F(DBToolTest, MissingFolderFailsWithoutSuccessOrSignal) {
  QDir(QFileInfo(db->databasePath()).path()).removeRecursively();
  QSignalSpy modified(db, &DBTool::DatabaseModified);
  EXPECT_FALSE(db->DBOpen());
  EXPECT_FALSE(db->DBResetLink(QStringLiteral("cam")));
  EXPECT_TRUE(db->DBGetLinks().isEmpty());
  EXPECT_EQ(db->DBGetLanguage(), "");
  EXPECT_EQ(modified.count(), 0);
}

TEST_F(DBToolTest, InsertListAndFilterByCamera) {
  QSignalSpy modified(db, &DBTool::DatabaseModified);
  insert(QStringLiteral("1"), QStringLiteral("camA"));
  insert(QStringLiteral("2"), QStringLiteral("camB"));
  insert(QStringLiteral("1"), QStringLiteral("camA"), QStringLiteral("Twin"));
  ASSERT_EQ(modified.count(), 3);
  EXPECT_EQ(modified.at(0).at(0).toString(), "camA");
  EXPECT_FALSE(modified.at(0).at(1).toBool());

  EXPECT_EQ(db->DBGetLinks().size(), 3);
  const QList<Link> a = db->DBGetLinks(QStringLiteral("camA"));
  ASSERT_EQ(a.size(), 2);
  const Link &l = a.first();
  EXPECT_EQ(l.ID, "1");
  EXPECT_EQ(l.LinkName, "Link");
  EXPECT_EQ(l.MicrophoneModel, "Shure (MXA310/710/910)");
  EXPECT_EQ(l.CameraIP, "10.0.0.5");
  EXPECT_EQ(l.CameraAccount, "admin");
  EXPECT_EQ(l.CameraPassword, "secret");
  EXPECT_EQ(l.MicrophoneIP, "10.0.0.9");
  EXPECT_EQ(l.LinkType, "USB");
  EXPECT_EQ(l.PresetTriggerTime, 1);
  EXPECT_EQ(l.ReturnToPreset0Time, 3);
  EXPECT_EQ(l.Presets, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(l.LinkEnable, 1);
  EXPECT_EQ(l.DeviceIndex, 0);

  // Two rows may share an ID; deleting the ID removes both, silently.
  EXPECT_TRUE(db->DBDeleteLink(QStringLiteral("1")));
  EXPECT_EQ(db->DBGetLinks().size(), 1);
  EXPECT_EQ(modified.count(), 3);
}

TEST_F(DBToolTest, PasswordIsStoredSealed) {
  insert(QStringLiteral("1"), QStringLiteral("camA"));
  const QString stored = rawColumn(QStringLiteral("CameraPassword"), QStringLiteral("1"));
  EXPECT_FALSE(stored.contains(QStringLiteral("secret")));
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_EQ(db->DBGetLinks().first().CameraPassword, "secret");
}

TEST_F(DBToolTest, UpdateLinkSharesTimesAcrossTheCamera) {
  insert(QStringLiteral("1"), QStringLiteral("camA"));
  insert(QStringLiteral("2"), QStringLiteral("camA"));
  insert(QStringLiteral("3"), QStringLiteral("camB"));
  QSignalSpy modified(db, &DBTool::DatabaseModified);
  EXPECT_TRUE(db->DBUpdateLink(QStringLiteral("1"), QStringLiteral("camA"), QStringLiteral("New"),
                               QStringLiteral("BMA360"), QStringLiteral("NET"), QStringLiteral("ip"),
                               QStringLiteral("acc"), QStringLiteral("pw2"), QStringLiteral("mic"), 4, 9,
                               {0, 0, 0, 0, 0, 0, 0, 2}, 0));
  EXPECT_EQ(modified.count(), 0);
  const QList<Link> links = db->DBGetLinks();
  ASSERT_EQ(links.size(), 3);
  EXPECT_EQ(links[0].LinkName, "New");
  EXPECT_EQ(links[0].MicrophoneModel, "BMA360");
  EXPECT_EQ(links[0].CameraPassword, "pw2");
  EXPECT_EQ(links[0].Presets.last(), 2);
  EXPECT_EQ(links[0].LinkEnable, 0);
  EXPECT_EQ(links[1].LinkName, "Link");
  EXPECT_EQ(links[1].PresetTriggerTime, 4);
  EXPECT_EQ(links[1].ReturnToPreset0Time, 9);
  EXPECT_EQ(links[2].PresetTriggerTime, 1);
}

TEST_F(DBToolTest, UpdateOneField) {
  insert(QStringLiteral("1"), QStringLiteral("camA"));
  insert(QStringLiteral("2"), QStringLiteral("camA"));
  QSignalSpy modified(db, &DBTool::DatabaseModified);

  EXPECT_TRUE(db->DBUpdateLinkOneField(QStringLiteral("2"), QStringLiteral("camA"),
                                       QStringLiteral("LinkName"), QStringLiteral("Renamed")));
  EXPECT_TRUE(db->DBUpdateLinkOneField(QStringLiteral("1"), QStringLiteral("camA"),
                                       QStringLiteral("ReturnToPreset0Time"), QStringLiteral("7")));
  // A name that is no column is refused and changes nothing.
  EXPECT_FALSE(db->DBUpdateLinkOneField(QStringLiteral("1"), QStringLiteral("camA"),
                                        QStringLiteral("LinkName\" = 'x' --"), QStringLiteral("y")));
  EXPECT_EQ(modified.count(), 2);

  const QList<Link> links = db->DBGetLinks();
  EXPECT_EQ(links[0].LinkName, "Link");
  EXPECT_EQ(links[1].LinkName, "Renamed");
  EXPECT_EQ(links[0].ReturnToPreset0Time, 7);
  EXPECT_EQ(links[1].ReturnToPreset0Time, 7);
}

TEST_F(DBToolTest, ValuesWithQuotesAndMarkersAreKeptExactly) {
  const QString odd = QStringLiteral("a\"b' %5 \"; DROP TABLE Link; --");
  insert(odd, odd, odd);
  const QList<Link> links = db->DBGetLinks(odd);
  ASSERT_EQ(links.size(), 1);
  EXPECT_EQ(links.first().ID, odd);
  EXPECT_EQ(links.first().LinkName, odd);
  EXPECT_TRUE(db->DBInsertCameraName(odd, odd));
  EXPECT_EQ(db->DBGetCameraName(odd), odd);
}

TEST_F(DBToolTest, ResetAndCameraNames) {
  insert(QStringLiteral("1"), QStringLiteral("camA"));
  insert(QStringLiteral("2"), QStringLiteral("camB"));
  QSignalSpy modified(db, &DBTool::DatabaseModified);
  // A receiver may call the store again from within the signal.
  int seen = -1;
  QObject::connect(db, &DBTool::DatabaseModified, [&](const QString &camera, bool) {
    seen = db->DBGetLinks(camera).size();
  });
  EXPECT_TRUE(db->DBResetLink(QStringLiteral("camA")));
  EXPECT_EQ(seen, 0);
  ASSERT_EQ(modified.count(), 1);
  EXPECT_EQ(modified.first().at(0).toString(), "camA");
  EXPECT_EQ(db->DBGetLinks().size(), 1);
  db->disconnect();

  EXPECT_EQ(db->DBGetCameraName(QStringLiteral("camA")), "");
  EXPECT_TRUE(db->DBInsertCameraName(QStringLiteral("camA"), QStringLiteral("Front")));
  EXPECT_TRUE(db->DBInsertCameraName(QStringLiteral("camA"), QStringLiteral("Back")));
  EXPECT_EQ(db->DBGetCameraName(QStringLiteral("camA")), "Back");
}

} // namespace
