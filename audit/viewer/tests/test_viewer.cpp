#include "LogTableModel.h"
#include "Overlays.h"
#include "ViewerStartup.h"
#include "Widget.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An "audit.ini" and an audit folder written by the audit core with a fixed clock.
class SeededFolder
{
public:
    SeededFolder()
        : root(QDir::homePath() + QStringLiteral("/viewer-XXXXXX"))
    {
        paths = {root.filePath("Data"), root.filePath("VerifyLog"), root.filePath("Export"), root.filePath("Backup")};
        config = root.filePath("audit.ini");
        QSettings ini(config, QSettings::IniFormat);
        ini.setValue("Product/Session", "viewer-secret");
        ini.setValue("Paths/AuditDir", paths.auditDir);
        ini.setValue("Paths/VerifyLogDir", paths.verifyLogDir);
        ini.setValue("Paths/OutputDir", paths.outputDir);
        ini.setValue("Paths/BackupDir", paths.backupDir);
    }

    std::unique_ptr<AuditManager> writer(const char *time) const
    {
        auto m = std::make_unique<AuditManager>("Vuri", QByteArray("viewer-secret"), paths);
        m->setCustomMode(true);
        m->setCustomTime(at(time));
        return m;
    }

    void session(const char *time, const char *user, const QList<QStringList> &lines) const
    {
        auto m = writer(time);
        m->createAuditFile(user, "APP_VERSION");
        for (const QStringList &l : lines)
            m->addAudit(l[0], l[1], l[2]);
        m->finalizeAudit();
    }

    QTemporaryDir root;
    AuditPaths paths;
    QString config;
};

template<typename T>
T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QString visibleMessage(Widget &w)
{
    auto *dialog = w.findChild<MessageDialog *>();
    return dialog && dialog->isVisible() ? dialog->message() : QString();
}

QStringList runSearch(Widget &w, const QDate &from, const QDate &to, const QString &user = QString(),
                      const QString &value = QString())
{
    child<QDateEdit>(w, "deStartDate")->setDate(from);
    child<QDateEdit>(w, "deEndDate")->setDate(to);
    child<QLineEdit>(w, "lineSearchUser")->setText(user);
    child<QLineEdit>(w, "lineSearchValue")->setText(value);
    QTest::mouseClick(child<QPushButton>(w, "btnSearch"), Qt::LeftButton);
    auto *waiting = w.findChild<WaitingDialog *>();
    QElapsedTimer timer;
    timer.start();
    while (waiting->isVisible() && timer.elapsed() < 20000)
        QTest::qWait(10);
    // In search order: the model under the view's sort proxy.
    QStringList actions;
    auto *model = w.findChild<LogTableModel *>();
    for (int r = 0; r < model->rowCount(); ++r)
        actions << model->index(r, 4).data().toString();
    return actions;
}

} // namespace

TEST(ScrivelWindow, SearchesByDateAndTextAndExportsQuotedCsv)
{
    SeededFolder folder;
    folder.session("2024-05-03 09:00:00", "tech01",
                   {{"Set name", "\"Room A\", floor 2", "old"}, {"Set zoom", "4", "1"}});
    folder.session("2024-05-04 10:00:00", "JV", {{"Start application", "NULL", "NULL"}});
    Widget w("Vuri", folder.config);
    w.show();
    EXPECT_FALSE(child<QPushButton>(w, "btnSearchExport")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "btnWarning")->isVisible());

    EXPECT_EQ(runSearch(w, QDate(2024, 5, 1), QDate(2024, 5, 31)),
              QStringList({"Set name", "Set zoom", "Start application"}));
    EXPECT_EQ(runSearch(w, QDate(2024, 5, 4), QDate(2024, 5, 4)), QStringList({"Start application"}));
    EXPECT_EQ(runSearch(w, QDate(2024, 5, 1), QDate(2024, 5, 31), "TECH", "room"), QStringList({"Set name"}));
    EXPECT_TRUE(child<QPushButton>(w, "btnSearchExport")->isEnabled());

    // Sorting the view leaves the export in search order.
    EXPECT_EQ(runSearch(w, QDate(2024, 5, 1), QDate(2024, 5, 31)).size(), 3);
    child<QTableView>(w, "tableView")->sortByColumn(4, Qt::DescendingOrder);
    const QString csv = w.exportTo(folder.paths.outputDir);
    ASSERT_FALSE(csv.isEmpty());
    QProcess python;
    python.start("python3", {"-c",
                             "import csv,sys,json;"
                             "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))))",
                             csv});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toArray().toVariantList().size(), 7);
    EXPECT_EQ(rows[0].toArray()[6].toString(), "After");
    EXPECT_EQ(rows[1].toArray()[4].toString(), "Set name");
    EXPECT_EQ(rows[1].toArray()[6].toString(), "\"Room A\", floor 2");
    EXPECT_EQ(rows[1].toArray()[3].toString(), "1");

    // Nothing matches, then no data at all: two different messages.
    EXPECT_EQ(runSearch(w, QDate(2024, 5, 1), QDate(2024, 5, 31), "nobody"), QStringList());
    EXPECT_EQ(visibleMessage(w), "No audit records match the selected date range and filters.");
    EXPECT_FALSE(child<QPushButton>(w, "btnSearchExport")->isEnabled());
    QFile::remove(folder.paths.auditDir + "/index.json");
    EXPECT_EQ(runSearch(w, QDate(2024, 5, 1), QDate(2024, 5, 31)), QStringList());
    EXPECT_EQ(visibleMessage(w),
              "No audit data was found. Please confirm audit.ini Paths/AuditDir points to a valid audit folder.");
}

TEST(ScrivelWindow, ReversedRangeIsReportedAsSuch)
{
    SeededFolder folder;
    folder.session("2024-05-03 09:00:00", "JV", {{"Start application", "NULL", "NULL"}});
    Widget w("Vuri", folder.config);
    w.show();
    child<QDateEdit>(w, "deStartDate")->setDate(QDate(2024, 5, 10));
    child<QDateEdit>(w, "deEndDate")->setDate(QDate(2024, 5, 1));
    QTest::mouseClick(child<QPushButton>(w, "btnSearch"), Qt::LeftButton);
    EXPECT_TRUE(visibleMessage(w).startsWith("The start date is later than the end date."));
}

TEST(ScrivelWindow, TamperedFolderShowsTheWarningUntilAcknowledged)
{
    SeededFolder folder;
    folder.session("2024-05-03 09:00:00", "JV", {{"Start application", "NULL", "NULL"}});
    QFile::remove(folder.paths.auditDir + "/2024-05/Vuri-240503-001.sha256");
    ASSERT_EQ(folder.writer("2024-05-20 10:00:00")->verifyAuditFile(), int(GeneralError));

    auto w = std::make_unique<Widget>("Vuri", folder.config);
    w->show();
    auto *warning = child<QPushButton>(*w, "btnWarning");
    ASSERT_TRUE(warning->isVisible());
    QTest::mouseClick(warning, Qt::LeftButton);
    EXPECT_EQ(visibleMessage(*w),
              "The program audit contains records of errors or corruption. Please check the audit log for "
              "details:\n\n"
                  + folder.paths.verifyLogDir);
    QTest::mouseClick(w->findChild<QToolButton *>("btnOK"), Qt::LeftButton);
    EXPECT_FALSE(warning->isVisible());
    EXPECT_EQ(QSettings(folder.paths.auditDir + "/verify_result.ini", QSettings::IniFormat)
                  .value("verifyAudit/checkResultCode").toInt(), 0);

    // Acknowledged: the next start shows no warning.
    w = std::make_unique<Widget>("Vuri", folder.config);
    w->show();
    EXPECT_FALSE(child<QPushButton>(*w, "btnWarning")->isVisible());
}

TEST(ScrivelWindow, MissingConfigurationGivesTheFailedState)
{
    QTemporaryDir dir;
    Widget w("Vuri", dir.filePath("missing/audit.ini"));
    w.show();
    EXPECT_EQ(visibleMessage(w), "Audit system initialization failed!!");
    EXPECT_FALSE(child<QPushButton>(w, "btnSearch")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(w, "btnWarning")->isVisible());
    // OK on a single-button message only closes it.
    QTest::mouseClick(w.findChild<QToolButton *>("btnOK"), Qt::LeftButton);
    EXPECT_EQ(visibleMessage(w), QString());
}

TEST(LogTableModel, CellsHeadersAndCsvEscaping)
{
    LogTableModel model;
    LogEntry e;
    e.timestamp = "2024-05-03 09:00:00";
    e.user = "JV";
    e.file = "Vuri-240503-001";
    e.index = 7;
    e.action = "line\nbreak";
    e.value = "";
    e.oldValue = "a\rb";
    model.setDataList({e});
    EXPECT_EQ(model.data(model.index(0, 3)), QVariant(7));
    EXPECT_EQ(model.headerData(7, Qt::Horizontal), QVariant(QString()));
    EXPECT_EQ(model.headerData(-1, Qt::Horizontal), QVariant(QString()));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    QTemporaryDir dir;
    ASSERT_TRUE(model.exportToCsv(dir.filePath("out.csv")));
    QFile f(dir.filePath("out.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("DateTime,User,Filename,Index,Action,Before,After\n"
                                      "2024-05-03 09:00:00,JV,Vuri-240503-001,7,\"line\nbreak\",\"a\rb\",\n"));
    EXPECT_FALSE(model.exportToCsv(dir.filePath("no/such/folder/out.csv")));
}

TEST(ScrivelStartup, ConfigurationComesFromOptionThenEnvironment)
{
    QTemporaryDir dir;
    const QString auditIni = dir.filePath("audit.ini");
    QSettings(auditIni, QSettings::IniFormat).setValue("Paths/AuditDir", "/x");
    const QString other = dir.filePath("product.ini");
    QSettings(other, QSettings::IniFormat).setValue("Product/ProductName", "Named");
    const QString app = dir.path();
    using ViewerStartup::resolveConfig;

    auto paths = resolveConfig({"Scrivel", "--audit-config", auditIni}, app, other);
    EXPECT_EQ(paths.auditConfig, auditIni);
    EXPECT_EQ(paths.productConfig, app + "/auditconfig.ini");
    EXPECT_EQ(ViewerStartup::productName(paths), "Vuri Jorvane");

    paths = resolveConfig({"Scrivel", "--audit-config"}, app, other);
    EXPECT_EQ(paths.productConfig, other);
    EXPECT_EQ(ViewerStartup::productName(paths), "Named");
    paths = resolveConfig({"Scrivel", "--audit-config", "", "--audit-config", auditIni}, app, QString());
    EXPECT_EQ(paths.auditConfig, QString());
    paths = resolveConfig({"Scrivel", "--audit-config", dir.filePath("none.ini")}, app, QString());
    EXPECT_EQ(paths.productConfig, dir.filePath("none.ini"));
    EXPECT_EQ(ViewerStartup::productName(paths), QString());

    EXPECT_TRUE(ViewerStartup::instanceKey(QString(), "/opt/Scrivel").startsWith("_audit_"));
    EXPECT_EQ(ViewerStartup::instanceKey("P", "/opt/Scrivel").size(), QString("P_audit_").size() + 12);
}

TEST(ScrivelStartup, SecondStartExitsZero)
{
    SeededFolder folder;
    folder.session("2024-05-03 09:00:00", "JV", {{"Start application", "NULL", "NULL"}});
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(SCRIVEL_PROGRAM, {"--audit-config", folder.config});
    ASSERT_TRUE(first.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    QByteArray firstOutput;
    while (!firstOutput.contains("Application started successfully.") && timer.elapsed() < 20000) {
        first.waitForReadyRead(200);
        firstOutput += first.readAll();
    }
    ASSERT_TRUE(firstOutput.contains("Application started successfully.")) << firstOutput.toStdString();

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(SCRIVEL_PROGRAM, {"--audit-config", folder.config});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray output = second.readAll();
    EXPECT_TRUE(output.contains("Scrivel shared memory lock failed:")) << output.toStdString();
    EXPECT_TRUE(output.contains("Scrivel is already running."));

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(30000));
}
