#include "AuditTestFolder.h"

#include <gtest/gtest.h>

namespace {

// Sessions in April and May 2024 with known lines.
class SearchFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session("2024-04-10 09:00:00", "tech01", {{"Set zoom", "alpha beta", "1"}, {"Set pan", "alpha", "2"}});
        session("2024-05-02 23:50:00", "JV", {{"Late", "x", "y"}, {"After midnight", "z", "w"}});
        session("2024-05-04 10:00:00", "technician", {{"Set name", "\"Room A\", floor 2", "old"}});
        m = folder.manager(at("2024-05-20 12:00:00"));
    }

    void session(const char *start, const char *user, const QList<QStringList> &lines)
    {
        auto w = folder.manager(at(start));
        ASSERT_FALSE(w->createAuditFile(user, "v").isEmpty());
        QDateTime t = at(start);
        for (const QStringList &l : lines) {
            t = t.addSecs(300);
            w->setCustomTime(t);
            w->addAudit(l[0], l[1], l[2]);
        }
        ASSERT_TRUE(w->finalizeAudit());
    }

    QStringList search(const char *from, const char *to, const QString &user = QString(),
                       const QString &action = QString(), const QString &value = QString(), bool all = false)
    {
        found = m->searchAuditFile(at(from), at(to), {user, false}, {action, false}, {value, all}, {});
        QStringList actions;
        for (const LogEntry &e : m->searchResults())
            actions << e.action;
        return actions;
    }

    AuditTestFolder folder;
    std::unique_ptr<AuditManager> m;
    bool found = false;
};

} // namespace

TEST_F(SearchFixture, FindsLinesByRangeAndKeywords)
{
    EXPECT_EQ(search("2024-04-01 00:00:00", "2024-05-31 23:59:59"),
              QStringList({"Set zoom", "Set pan", "Late", "After midnight", "Set name"}));
    EXPECT_TRUE(found);
    const LogEntry first = m->searchResults().first();
    EXPECT_EQ(first.user, "tech01");
    EXPECT_EQ(first.file, "Vuri-240410-001");
    EXPECT_EQ(first.index, 1);
    EXPECT_EQ(first.value, "alpha beta");
    EXPECT_EQ(first.timestamp, "2024-04-10 09:05:00");

    // Range ends are inclusive to the second.
    EXPECT_EQ(search("2024-04-10 09:00:00", "2024-04-10 09:10:00"), QStringList({"Set zoom", "Set pan"}));
    EXPECT_EQ(search("2024-04-10 09:00:01", "2024-04-10 09:10:00"), QStringList());
    // A session found although its month was listed only after the range.
    EXPECT_EQ(search("2024-04-10 09:00:00", "2024-04-10 09:05:00"), QStringList({"Set zoom"}));
    // The line after midnight opened a new session of the new day; the
    // session that began the evening before is not searched.
    EXPECT_EQ(search("2024-05-03 00:00:00", "2024-05-03 23:59:59"), QStringList({"After midnight"}));
    EXPECT_EQ(m->searchResults().first().file, "Vuri-240503-001");
    EXPECT_EQ(search("2024-05-02 23:56:00", "2024-05-03 23:59:59"), QStringList({"After midnight"}));

    const QString all = "2024-04-01 00:00:00";
    const char *end = "2024-05-31 23:59:59";
    EXPECT_EQ(search(all.toLatin1(), end, "TECH"), QStringList({"Set zoom", "Set pan", "Set name"}));
    EXPECT_EQ(search(all.toLatin1(), end, "  "), search(all.toLatin1(), end));
    EXPECT_EQ(search(all.toLatin1(), end, {}, {}, "beta alpha", true), QStringList({"Set zoom"}));
    EXPECT_EQ(search(all.toLatin1(), end, {}, {}, "beta alpha", false), QStringList({"Set zoom", "Set pan"}));
    EXPECT_EQ(search(all.toLatin1(), end, {}, "\"set n\" midnight"), QStringList({"After midnight", "Set name"}));
}

TEST_F(SearchFixture, TellsMissingDataFromAnEmptyMatch)
{
    EXPECT_EQ(search("2024-05-02 00:00:00", "2024-05-01 00:00:00"), QStringList());
    EXPECT_FALSE(found);
    EXPECT_EQ(search("2023-01-01 00:00:00", "2023-01-31 00:00:00"), QStringList());
    EXPECT_TRUE(found);
    QFile::remove(folder.audit("index.json"));
    search("2024-04-01 00:00:00", "2024-05-31 23:59:59");
    EXPECT_FALSE(found);
}

TEST_F(SearchFixture, ExportWritesWholeSessionsIntoMonthFoldersAndKeepsOtherFiles)
{
    const QString out = folder.root.filePath("out");
    QDir().mkpath(out);
    writeBytes(out + "/notes.txt", "keep me");
    ASSERT_TRUE(m->exportAuditFile(out, at("2024-05-01 00:00:00"), at("2024-05-31 00:00:00")));
    EXPECT_EQ(readBytes(out + "/notes.txt"), QByteArray("keep me"));
    const QByteArray late = readBytes(out + "/2024-05/Vuri-240502-001.log");
    EXPECT_EQ(late, openSession(*m, folder.audit("2024-05/Vuri-240502-001.enc")));
    EXPECT_TRUE(late.contains("Late"));
    EXPECT_TRUE(QFile::exists(out + "/2024-05/Vuri-240503-001.log"));
    EXPECT_TRUE(QFile::exists(out + "/2024-05/Vuri-240504-001.log"));
    EXPECT_FALSE(QDir(out + "/2024-04").exists());
    EXPECT_FALSE(m->exportAuditFile(out, at("2024-05-02 00:00:00"), at("2024-05-01 00:00:00")));
}

TEST(AuditKeywords, ParsesWordsAndQuotedPhrases)
{
    EXPECT_EQ(AuditManager::parseKeywords("alpha \"beta gamma\" delta"),
              QStringList({"alpha", "beta gamma", "delta"}));
    EXPECT_EQ(AuditManager::parseKeywords("say\" x"), QStringList({"say\"", "x"}));
    EXPECT_TRUE(AuditManager::matchKeywords("anything", "   ", true));
    EXPECT_FALSE(AuditManager::matchKeywords("alpha", "alpha beta", true));
}
