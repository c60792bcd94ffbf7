// The speakerphone settings page, its dialogs and the link dongle's pages
// over a simulated ZIVU63 speakerphone and a simulated dongle with nearby
// devices; what reached a device is read back from the transfer journal.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>
#include <vuridevices/sim.h>

#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <functional>
#include <memory>

#include "DeviceWork.h"
#include "IfDongleBT.h"
#include "PageSupport.h"
#include "UiAutoTuneDialog.h"
#include "UiBluetoothDialog.h"
#include "UiBluetoothTamberDialog.h"
#include "UiDiagnosticZivuForm.h"
#include "UiSpeakerphoneDialog.h"
#include "DeviceWork.h"
#include "UVCZud.h"
#include "UVCZudManager.h"
#include "UiSettingDongleForm.h"
#include "UiSettingListForm.h"
#include "UiSettingZivuForm.h"
#include "qtwait.h"

namespace {

constexpr int kWaitMs = 30000;

class SpeakerphonePages : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    QString error;
    sim = vuridev::sim::SimBackend::installFromFile(TEST_DEVICES, &error);
    ASSERT_TRUE(sim) << error.toStdString();
    journalPath = QDir::home().filePath("speakerphone-journal.log");
    ASSERT_TRUE(sim->setJournalPath(journalPath));
    UVCZud *zud = master();
    ASSERT_NE(zud, nullptr);
    ASSERT_TRUE(vuritest::waitFor([&] { return zud->getDeviceList().size() >= 2; }, kWaitMs));
  }
  void SetUp() override { UVCZudManager::getInstance()->legacyPagesDisabled = false; }

  static UVCZud *master() {
    return UVCZudManager::getInstance()->getUVCZudInstance(UVCZudManager::MasterIndex);
  }
  // The dialogs' exchanges run on the device's worker; once they have, the
  // dialog shows their answers.
  // An answer may post the next piece (a pairing check that starts a new
  // window): settled once no device owes work after the answers ran.
  static void settle() {
    do {
      ASSERT_TRUE(vuritest::waitFor([] { return devicework::idle(); }, kWaitMs));
      QTest::qWait(20);
    } while (!devicework::idle());
  }
  // Makes the device whose name contains `word` the current one.
  static void select(const QString &word) {
    for (const DeviceInfo &info : master()->getDeviceList())
      if (info.deviceName.contains(word)) {
        ASSERT_EQ(master()->setDevice(info.uniqueId), 0);
        selectedId = info.uniqueId;
        return;
      }
    FAIL() << "no device " << word.toStdString();
  }

  static QStringList lines(const QString &device, const QString &what, int from = 0) {
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    const QStringList all = QString::fromUtf8(file.readAll()).split('\n');
    QStringList found;
    for (int i = from; i < all.size(); ++i)
      if (all[i].contains(" dev=" + device + " ") && all[i].contains(what))
        found << all[i];
    return found;
  }
  static int mark() {
    // After the device work asked so far.
    vuritest::waitFor([] { return devicework::idle(); }, 30000);
    QFile file(journalPath);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split('\n').size() - 1;
  }
  // The audio-side item writes (report 8, tag 0x11, write flag) since `from`,
  // as "item=value" with the value's first byte in hexadecimal.
  static QStringList itemWrites(int from) {
    // The pages write on the device's worker: those writes end first.
    vuritest::waitFor([] { return devicework::idle(); }, 30000);
    QStringList writes;
    for (const QString &line : lines("speakerphone", "dir=out", from)) {
      const QString data = line.section("data=", 1).section(' ', 0, 0);
      if (data.startsWith("0811") && data.mid(6, 2) == "01")
        writes << QStringLiteral("%1=%2").arg(data.mid(4, 2).toInt(nullptr, 16)).arg(data.mid(8, 2));
    }
    return writes;
  }

  static inline vuridev::sim::SimBackend *sim = nullptr;
  static inline QString journalPath;
  // The unique id of the device selected last.
  static inline QString selectedId;
};

// ------------------------------------------------------------ settings page

TEST_F(SpeakerphonePages, EachSettingWritesExactlyItsItem) {
  select("ZIVU63");
  UiSettingZivuForm page;
  page.onChangeDevice("ZIVU61");
  page.show();
  struct Case {
    const char *combo;
    int index;
    const char *write;
  } cases[] = {{"gainCombo", 0, "2=00"},       {"aecCombo", 0, "3=00"},          {"kbPaperCombo", 1, "5=01"},
               {"phoneInJackCombo", 1, "6=01"}, {"expansionMicMuteCombo", 1, "7=01"}, {"wallPowerSleepCombo", 4, "8=04"},
               {"ceilingMountCombo", 2, "9=02"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.combo);
    auto *box = page.findChild<QComboBox *>(c.combo);
    ASSERT_NE(box, nullptr);
    const int from = mark();
    box->setCurrentIndex(c.index);
    EXPECT_EQ(itemWrites(from), QStringList{c.write});
    // Written on the speakerphone's worker: a silent one holds up nothing here.
    EXPECT_TRUE(lines("speakerphone", "dir=out", from).filter("thread=main").isEmpty());
  }
  auto *slider = page.findChild<QSlider *>("noiseHorizontalSlider");
  auto *edit = page.findChild<QLineEdit *>("noiseSuppressionEdit");
  EXPECT_EQ(slider->value(), 20) << "the load shows the device's value (0x14)";
  int from = mark();
  edit->setText("99");
  EXPECT_EQ(itemWrites(from), QStringList{"4=28"}) << "clamped to 40";
  EXPECT_EQ(edit->text(), "40");
  from = mark();
  edit->setText("77");
  EXPECT_TRUE(itemWrites(from).isEmpty()) << "still 40: nothing written";
  EXPECT_EQ(edit->text(), "77");
}

TEST_F(SpeakerphonePages, LoadWritesNothingAndCancelRestoresSavedValues) {
  select("ZIVU63");
  UiSettingZivuForm page;
  int from = mark();
  page.onChangeDevice("zivu63 speaker");
  EXPECT_TRUE(itemWrites(from).isEmpty()) << "showing the device's values writes none back";
  EXPECT_FALSE(page.findChild<QFrame *>("wallPowerSleepFrame")->isVisibleTo(&page));
  EXPECT_FALSE(page.findChild<QFrame *>("expansionMicMuteFrame")->isVisibleTo(&page));
  auto *phoneInJack = page.findChild<QComboBox *>("phoneInJackCombo");
  EXPECT_EQ(phoneInJack->currentIndex(), 2);

  page.findChild<QComboBox *>("wallPowerSleepCombo")->setCurrentIndex(1);  // a hidden row
  phoneInJack->setCurrentIndex(0);
  from = mark();
  QTest::mouseClick(page.findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
  EXPECT_EQ(itemWrites(from), QStringList({"6=02", "8=03"}));

  UVCZudManager::getInstance()->legacyPagesDisabled = true;
  phoneInJack->setCurrentIndex(1);
  from = mark();
  page.on_cancelButton_clicked();
  EXPECT_EQ(phoneInJack->currentIndex(), 1) << "no restore while the legacy pages are off";
  EXPECT_TRUE(itemWrites(from).isEmpty());
}

// -------------------------------------------------------------- dongle pages

TEST_F(SpeakerphonePages, ScannedListIsNewestFirstDeduplicatedAndTwentyRowsAtMost) {
  UiSettingListForm list;
  QSignalSpy picked(&list, &UiSettingListForm::pairDevice);
  for (int i = 0; i < 25; ++i)
    list.onSendScanDevice(QStringLiteral("Phone %1").arg(i), QStringLiteral("00-00-00-00-00-%1").arg(i, 2, 16, QChar('0')));
  list.onSendScanDevice("Phone again", "00-00-00-00-00-18");
  list.onSendScanDevice("No mac 1", QString());
  list.onSendScanDevice("No mac 2", QString());
  ASSERT_EQ(list.scannedMacs.size(), 26);
  EXPECT_EQ(list.findChild<QLabel *>("listLabel1")->text(), "No mac 1");
  EXPECT_EQ(list.findChild<QLabel *>("listLabel2")->text(), "Phone 24");
  EXPECT_TRUE(list.findChild<QFrame *>("listItem20")->isVisibleTo(&list));
  EXPECT_EQ(list.findChild<QWidget *>("scrollAreaWidgetContents_2")->height(), 26 * 31);
  QTest::mouseClick(list.findChild<QPushButton *>("listButton2"), Qt::LeftButton);
  ASSERT_EQ(picked.size(), 1);
  EXPECT_EQ(picked[0], QVariantList({"Phone 24", "00-00-00-00-00-18"}));

  list.onClearBtDeviceList();
  EXPECT_FALSE(list.findChild<QFrame *>("listItem1")->isVisibleTo(&list));
  list.onSendScanDevice("<b>Only</b>", "01-02-03-04-05-06");
  EXPECT_TRUE(list.findChild<QFrame *>("listItem1")->isVisibleTo(&list));
  EXPECT_FALSE(list.findChild<QFrame *>("listItem2")->isVisibleTo(&list));
  EXPECT_EQ(list.findChild<QLabel *>("listLabel1")->textFormat(), Qt::PlainText);
}

// The dongle page and its list wired as the camera window wires them.
struct DonglePages {
  UiSettingDongleForm page;
  UiSettingListForm list;
  QStringList suffixes;
  DonglePages() {
    QObject::connect(&page, &UiSettingDongleForm::sendScanDevice, &list, &UiSettingListForm::onSendScanDevice);
    QObject::connect(&page, &UiSettingDongleForm::clearBtDeviceList, &list, &UiSettingListForm::onClearBtDeviceList);
    QObject::connect(&list, &UiSettingListForm::pairDevice, &page, &UiSettingDongleForm::onPairDevice);
    QObject::connect(&list, &UiSettingListForm::switchToUnpairedStatus, &page,
                     &UiSettingDongleForm::onSwitchToUnScanStatus);
    QObject::connect(&page, &UiSettingDongleForm::updateDeviceSuffix,
                     [this](bool shown, QString suffix) { suffixes << QStringLiteral("%1:%2").arg(shown).arg(suffix); });
    page.show();
  }
  bool visible(const char *name) { return page.findChild<QWidget *>(name)->isVisibleTo(&page); }
};

TEST_F(SpeakerphonePages, DongleScansPairsFromTheListAndUnpairs) {
  select("Varerevi");
  DonglePages pages;
  pages.page.onChangeDevice("Varerevi", selectedId);
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.page.dongleChecked; }, kWaitMs));
  ASSERT_EQ(pages.page.pageState, UiSettingDongleForm::Unpaired);
  EXPECT_TRUE(pages.visible("scanButton"));

  QTest::mouseClick(pages.page.findChild<QPushButton *>("scanButton"), Qt::LeftButton);
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.list.scannedMacs.size() == 4; }, kWaitMs));
  EXPECT_TRUE(vuritest::waitFor([&] { return !pages.page.dongle->scanTimer.isActive(); }, kWaitMs))
      << "the scan-finished packet ends the poll";
  EXPECT_EQ(pages.list.scannedNames,
            QStringList({"Locked speaker", "Exactly16Bytes!!", "Conference Phone Pro 20", "Headset 3"}));
  EXPECT_EQ(pages.list.scannedMacs.last(), "0a-1b-2c-3d-4e-5f");
  EXPECT_EQ(pages.list.scannedMacs[2], "00-11-22-00-44-00") << "zero bytes keep their places";

  // A device that refuses: failed at once, no window runs.
  QTest::mouseClick(pages.list.findChild<QPushButton *>("listButton1"), Qt::LeftButton);
  EXPECT_TRUE(vuritest::waitFor([&] { return pages.visible("retryButton"); }, kWaitMs));
  EXPECT_FALSE(pages.page.pairTimer.isActive());
  QTest::mouseClick(pages.page.findChild<QPushButton *>("retryButton"), Qt::LeftButton);
  EXPECT_EQ(pages.page.pageState, UiSettingDongleForm::Unpaired);
  EXPECT_EQ(pages.list.scannedMacs.size(), 4) << "Retry shows the same entries again";

  // "Conference Phone Pro 20" pairs within its window.
  QTest::mouseClick(pages.list.findChild<QPushButton *>("listButton3"), Qt::LeftButton);
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.page.pairTimer.isActive(); }, kWaitMs));
  EXPECT_EQ(pages.page.pairTimer.interval(), 20000);
  // A loaded machine must not end the window before the two state reads the
  // dongle needs; what the window's end does is checked on its own below.
  pages.page.pairTimer.start(600000);
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.page.pageState == UiSettingDongleForm::Paired; }, kWaitMs));
  EXPECT_FALSE(pages.page.pairTimer.isActive());
  EXPECT_EQ(pages.page.findChild<QLabel *>("pairedDeviceLabel")->text(), "Conference Phone Pro 20");
  EXPECT_EQ(pages.page.findChild<QLabel *>("macAddressLabel")->text(), "00-11-22-00-44-00");
  EXPECT_EQ(pages.suffixes.last(), "1:20");

  QTest::mouseClick(pages.page.findChild<QPushButton *>("unpairButton"), Qt::LeftButton);
  QTest::mouseClick(pages.page.findChild<QPushButton *>("confirmButton"), Qt::LeftButton);
  EXPECT_TRUE(vuritest::waitFor([&] { return pages.page.pageState == UiSettingDongleForm::Unpaired; }, kWaitMs));
  EXPECT_EQ(pages.suffixes.last(), "0:");
  EXPECT_TRUE(pages.visible("clearedLabel"));
}

TEST_F(SpeakerphonePages, DonglePairsByAddressAndUnpairsWhenTheWindowEnds) {
  select("Varerevi");
  DonglePages pages;
  pages.page.onChangeDevice("Varerevi", selectedId);
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.page.dongleChecked; }, kWaitMs));
  pages.page.refreshTimer.stop();
  QTest::mouseClick(pages.page.findChild<QPushButton *>("addButton"), Qt::LeftButton);
  const char *fields[] = {"lineEdit", "lineEdit_2", "lineEdit_3", "lineEdit_4", "lineEdit_5", "lineEdit_6"};
  const char *typed[] = {"A", "1B", "2c", "3D", "4e", "5F"};
  for (int i = 0; i < 6; ++i)
    QTest::keyClicks(pages.page.findChild<QLineEdit *>(fields[i]), typed[i]);

  // Accepted, but the window ends before the dongle reports the pairing.
  const int from = mark();
  QTest::mouseClick(pages.page.findChild<QPushButton *>("pairButton"), Qt::LeftButton);
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.page.addTimer.isActive(); }, kWaitMs));
  EXPECT_EQ(pages.page.pageState, UiSettingDongleForm::PairingByMac);
  EXPECT_EQ(pages.page.findChild<QLabel *>("pairingDeviceMacLabel")->text(), "A-1B-2c-3D-4e-5F");
  EXPECT_EQ(lines("link-dongle", "data=0211130a1b2c3d4e5f", from).size(), 1) << "one-digit and upper-case parts";
  pages.page.addTimer.stop();
  pages.page.onPairTimerTick();
  EXPECT_TRUE(vuritest::waitFor([&] { return lines("link-dongle", "data=021117", from).size() == 1; }, kWaitMs))
      << "the failed pairing is undone";
  EXPECT_TRUE(pages.visible("retryButton"));
  EXPECT_FALSE(pages.page.checkTimer.isActive() || pages.page.addTimer.isActive() || pages.page.pairTimer.isActive());

  // Retry goes back to the fields as typed; this time the pairing holds.
  QTest::mouseClick(pages.page.findChild<QPushButton *>("retryButton"), Qt::LeftButton);
  EXPECT_TRUE(pages.visible("macAddressFrame"));
  QTest::mouseClick(pages.page.findChild<QPushButton *>("pairButton"), Qt::LeftButton);
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.page.pairTimer.isActive(); }, kWaitMs));
  pages.page.pairTimer.start(600000);  // no window end on a loaded machine
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.page.pageState == UiSettingDongleForm::Paired; }, kWaitMs));
  EXPECT_EQ(pages.page.findChild<QLabel *>("pairedDeviceLabel")->text(), "Headset 3");
  EXPECT_EQ(pages.suffixes.last(), "1:3");
  EXPECT_TRUE(pages.page.findChild<QLineEdit *>("lineEdit")->text().isEmpty());

  // Unpaired on the dongle itself: the watch notices.
  pages.page.dongle->unpair();
  pages.page.onRefreshTimerTick();
  EXPECT_TRUE(vuritest::waitFor([&] { return pages.page.pageState == UiSettingDongleForm::Unpaired; }, kWaitMs));
  EXPECT_EQ(pages.suffixes.last(), "0:");
}

// A dongle that answers each of the page's exchanges 3 s late: the window
// goes on meanwhile (a tenth-second timer keeps ticking), and the page ends
// as the answer says.
TEST_F(SpeakerphonePages, ASlowDongleHoldsUpNoneOfThePagesActions) {
  select("Varerevi");
  DonglePages pages;
  QSignalSpy cleared(&pages.page, &UiSettingDongleForm::clearBtDeviceList);
  const auto reply = [](const char *head) { return QByteArray::fromHex(head) + QByteArray(16, '\0'); };
  const struct {
    const char *what;
    const char *command;
    QByteArray answer;
    std::function<void()> act;
    std::function<bool()> done;
  } rows[] = {
      {"the first look at the dongle", "021111", reply("021100"),
       [&] { pages.page.onChangeDevice("Varerevi", selectedId); },
       [&] { return pages.page.dongleChecked && pages.page.pageState == UiSettingDongleForm::Unpaired; }},
      {"a scan", "021110", reply("021000"),
       [&] { QTest::mouseClick(pages.page.findChild<QPushButton *>("scanButton"), Qt::LeftButton); },
       [&] { return cleared.size() == 1; }},
      {"an unpairing", "021117", reply("021701"),
       [&] {
         pages.page.on_unpairButton_clicked();
         pages.page.on_confirmButton_clicked();
       },
       [&] { return pages.page.pageState == UiSettingDongleForm::Unpaired; }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    vuridev::sim::HidReplyRule late;
    late.match = QByteArray::fromHex(row.command);
    late.replies = {row.answer};
    late.delayMs = 3000;
    late.count = 1;
    ASSERT_TRUE(sim->addHidReply("link-dongle", late));
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(100);
    row.act();
    EXPECT_TRUE(vuritest::waitFor(row.done, kWaitMs));
    EXPECT_GE(ticks, 10) << "the window waited for the dongle";
  }
}

TEST_F(SpeakerphonePages, DongleServiceReadsLongNamesAndKeepsStateOnStrayPackets) {
  select("Varerevi");
  IfDongleBT dongle;
  dongle.setDevice(selectedId);
  QStringList names;
  QObject::connect(&dongle, &IfDongleBT::revScanDev, [&](QString name, QString) { names << name; });
  ASSERT_EQ(dongle.setScan(1), 0);
  ASSERT_TRUE(vuritest::waitFor([&] { return names.size() == 4; }, kWaitMs));
  EXPECT_EQ(names[1], "Conference Phone Pro 20") << "16 bytes and a continuation";
  EXPECT_EQ(names[2], "Exactly16Bytes!!") << "a continuation of length 0";
  ASSERT_EQ(dongle.setScan(0), 0);

  ASSERT_EQ(dongle.pair("0a-1b-2c-3d-4e-5f"), 0);
  int state = 0;
  dongle.getPairingState(&state);
  dongle.getPairingState(&state);
  EXPECT_EQ(state, 4);
  QString name = "old", mac = "old";
  ASSERT_EQ(dongle.getPairedDevice(name, mac), 0);
  EXPECT_EQ(name, "Headset 3");
  EXPECT_EQ(mac, "0a-1b-2c-3d-4e-5f");
  ASSERT_EQ(dongle.unpair(), 0);
  EXPECT_EQ(dongle.unpair(), -1) << "nothing left to unpair";

  // A scan packet where a state reply belongs leaves the state alone.
  state = 4;
  vuridev::sim::HidReplyRule silent;
  silent.match = QByteArray::fromHex("021111");
  silent.replies = {QByteArray::fromHex("0214ff") + QByteArray(16, '\0')};
  silent.count = 1;
  ASSERT_TRUE(sim->addHidReply("link-dongle", silent));
  dongle.getPairingState(&state);
  EXPECT_EQ(state, 4);

  // The hearing probe takes only a pairing-state reply as the dongle's
  // answer: a scan's records still queued when it fell silent are none.
  // More of them than a write's flush of pending reports reads past.
  const UVCZudManager::Lease held = UVCZudManager::getInstance()->leaseOf(selectedId);
  ASSERT_TRUE(held);
  EXPECT_TRUE(IfDongleBT::answers(held.get())) << "the dongle answering";
  vuridev::sim::HidReplyRule records;
  records.match = QByteArray::fromHex("02111001");
  records.replies = {QByteArray::fromHex("021001") + QByteArray(16, '\0')};
  for (int i = 0; i < 30; ++i)
    records.replies << QByteArray::fromHex("0214ff") + QByteArray(16, '\0');
  records.count = 1;
  ASSERT_TRUE(sim->addHidReply("link-dongle", records));
  ASSERT_EQ(dongle.setScan(1), 0);
  dongle.scanTimer.stop(); // the records stay queued
  ASSERT_TRUE(sim->setSilent("link-dongle", true));
  EXPECT_FALSE(IfDongleBT::answers(held.get())) << "a scan record taken for the silent dongle's answer";
  ASSERT_TRUE(sim->setSilent("link-dongle", false));
  EXPECT_TRUE(IfDongleBT::answers(held.get())) << "the dongle answering again";
}

// A scan asked while the dongle's worker is busy, and left (its end asked)
// before its turn, was never sent: the end alone reaches the dongle, and
// the page shows no "Scan" failure.
TEST_F(SpeakerphonePages, AScanItsEndReplacedBeforeItsTurnShowsNoFailure) {
  select("Varerevi");
  DonglePages pages;
  QSignalSpy cleared(&pages.page, &UiSettingDongleForm::clearBtDeviceList);
  pages.page.onChangeDevice("Varerevi", selectedId);
  ASSERT_TRUE(vuritest::waitFor([&] { return pages.page.dongleChecked; }, kWaitMs));
  pages.page.refreshTimer.stop();
  settle();
  const int from = mark();
  // The dongle's worker held until both are asked.
  QObject receiver;
  auto gate = std::make_shared<QSemaphore>();
  const auto hold = [gate](UVCZud *) {
    gate->acquire();
    return 0;
  };
  ASSERT_TRUE(devicework::run(selectedId, &receiver, hold, [](int) {}));
  QTest::mouseClick(pages.page.findChild<QPushButton *>("scanButton"), Qt::LeftButton);
  pages.page.onSwitchToUnScanStatus();
  pages.page.refreshTimer.stop();
  gate->release();
  settle();
  EXPECT_TRUE(lines("link-dongle", "data=02111001", from).isEmpty()) << "the replaced scan was sent";
  EXPECT_EQ(lines("link-dongle", "data=02111000", from).size(), 1) << "the scan's end";
  EXPECT_EQ(pagesupport::shownFailure(&pages.page), nullptr) << "a failure box for a scan never sent";
  EXPECT_EQ(cleared.size(), 0);
}

} // namespace

// ------------------------------------------------- dialogs of the speakerphone

namespace {

// Closes each message box that comes up, remembering its text.
struct MessageCloser {
  QStringList texts;
  QTimer timer;
  MessageCloser() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
          texts << box->text();
          box->done(QMessageBox::Ok);
        }
    });
    timer.start(50);
  }
};

QByteArray item(const QByteArray &value, int size = 4) { return value + QByteArray(size - value.size(), '\0'); }

// The speakerphone (device 0) takes an item value as if it had changed by itself.
void setItem(int number, const QByteArray &value) {
  UVCZud *zud = UVCZudManager::getInstance()->getUVCZudInstance(0);
  ASSERT_NE(zud, nullptr);
  QByteArray copy = value;
  ASSERT_EQ(zud->setUACHidProperty(static_cast<unsigned short>(number), copy.data(), unsigned(copy.size())), 0);
}

QByteArray nameRecord(const QString &name) {
  QByteArray record(61, '\0');
  record.replace(31, name.toUtf8().size(), name.toUtf8());
  return record;
}

} // namespace

TEST_F(SpeakerphonePages, AutoTuneCountsDownTunesToSuccessAndStops) {
  select("ZIVU63");
  UiAutoTuneDialog dialog(nullptr, QString(), "ZIVU63");
  dialog.show();
  QStringList seconds;
  QObject::connect(&dialog, &UiAutoTuneDialog::updateWaitSecond, [&](int s) { seconds << QString::number(s); });
  const int from = mark();
  QTest::mouseClick(dialog.findChild<QPushButton *>("okButton"), Qt::LeftButton);
  ASSERT_TRUE(vuritest::waitFor([&] { return dialog.checkTimer.isActive(); }, kWaitMs));
  EXPECT_EQ(seconds, QStringList({"3", "2", "1"}));
  // The tuning starts after the count-down, from the speakerphone's worker.
  EXPECT_TRUE(vuritest::waitFor([&] { return itemWrites(from) == QStringList{"11=01"}; }, kWaitMs))
      << itemWrites(from).join(' ').toStdString();
  auto *prompt = dialog.findChild<QLabel *>("promptLabel");
  ASSERT_TRUE(vuritest::waitFor([&] { return prompt->text().startsWith("Process is completed."); }, kWaitMs));
  auto *ok = dialog.findChild<QPushButton *>("abortButton");
  EXPECT_EQ(ok->text(), "OK");
  EXPECT_EQ(dialog.findChild<QProgressBar *>("autoTuneProgressBar")->value(), 100);
  EXPECT_FALSE(dialog.checkTimer.isActive());
  const int before = mark();
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(vuritest::waitFor([&] { return itemWrites(before) == QStringList{"11=00"}; }, kWaitMs))
      << itemWrites(before).join(' ').toStdString();
  EXPECT_TRUE(lines("speakerphone", "thread=main", from).isEmpty()) << "the tuning's exchanges wait on the GUI thread";
}

TEST_F(SpeakerphonePages, AutoTuneWarnsOnceAboutNoiseAndEscapeStopsTheTuning) {
  select("ZIVU61");
  {
    UiAutoTuneDialog dialog(nullptr, QString(), "ZIVU61");
    dialog.show();
    MessageCloser closer;
    dialog.on_okButton_clicked();
    ASSERT_TRUE(vuritest::waitFor([&] { return !closer.texts.isEmpty() && !dialog.isVisible(); }, kWaitMs));
    EXPECT_EQ(closer.texts, QStringList{"Too much noise, please minimize noise or speech during Auto Tune.   "});
    EXPECT_FALSE(dialog.checkTimer.isActive());
  }
  UiAutoTuneDialog dialog(nullptr, QString(), "ZIVU61");
  dialog.show();
  QStringList stops;
  const int from = mark();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(vuritest::waitFor([&] { return !lines("noisy-speakerphone", "data=08110b01", from).isEmpty(); }, kWaitMs));
  ASSERT_TRUE(vuritest::waitFor([] { return devicework::idle(); }, kWaitMs));
  for (const QString &line : lines("noisy-speakerphone", "data=08110b01", from))
    stops << line;
  EXPECT_EQ(stops.size(), 1) << "Escape sends the stop as Abort does";

  MessageCloser closer;
  UiAutoTuneDialog removed(nullptr, QString(), "ZIVU61");
  removed.show();
  removed.onZivuRemoved();
  removed.onZivuRemoved();
  ASSERT_TRUE(vuritest::waitFor([&] { return !removed.isVisible(); }, kWaitMs)) << "the message ends the dialog";
  EXPECT_EQ(closer.texts.size(), 1) << "one removal message";
}

TEST_F(SpeakerphonePages, SpeakerphoneTestRecordsOnlyWhenTheSpeakerphoneIsThere) {
  select("ZIVU63");
  MessageCloser closer;
  UiSpeakerphoneDialog dialog(nullptr, QString(), "ZIVU63");
  dialog.show();
  auto *start = dialog.findChild<QPushButton *>("startButton");
  dialog.onSetSpeakerphoneStatus(true);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_FALSE(start->isEnabled());
  dialog.waitTimer.stop();
  dialog.onWaitTimerTick();
  EXPECT_TRUE(closer.texts.isEmpty()) << "a ZIVU63 in a chain records at once";
  EXPECT_FALSE(start->isEnabled());
  EXPECT_TRUE(dialog.recordingFile().endsWith("/audioRecod.raw"));
  EXPECT_FALSE(dialog.recordingFile().startsWith("/tmp/audioRecod")) << "in a folder of its own";

  dialog.onSetSpeakerphoneStatus(false);
  dialog.onWaitTimerTick();
  ASSERT_TRUE(vuritest::waitFor([&] { return !closer.texts.isEmpty(); }, kWaitMs));
  EXPECT_EQ(closer.texts.first(), "The speakerphone is unplug, please plug in\n") << "no unit counted";
  EXPECT_TRUE(start->isEnabled());

  // Ctrl+D shows and hides the dump link on the models that have one.
  UiSpeakerphoneDialog kd61(nullptr, QString(), "KD61 Pro");
  auto *link = kd61.findChild<QLabel *>("audioDumpLabel");
  QTest::keyClick(&kd61, Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(link->isVisibleTo(&kd61));
  QTest::keyClick(&kd61, Qt::Key_D, Qt::ControlModifier);
  EXPECT_FALSE(link->isVisibleTo(&kd61));
  QTest::keyClick(&dialog, Qt::Key_D, Qt::ControlModifier);
  EXPECT_FALSE(dialog.findChild<QLabel *>("audioDumpLabel")->isVisibleTo(&dialog)) << "not on a ZIVU63";
}

// The dump's wait message counts down to its last line, and the device's
// end of the dump is reported once; a device that refuses the dump is
// reported as a failure without a count-down.
TEST_F(SpeakerphonePages, DumpCountsDownAndReportsTheEndOnce) {
  select("ZIVU63");
  // The device's dump: the start acknowledged, two chunks, an empty one.
  const auto reply = [](const char *matchHex, const QByteArray &bytes, int count) {
    vuridev::sim::HidReplyRule rule;
    rule.match = QByteArray::fromHex(matchHex);
    rule.replies = {(QByteArray(1, '\x09') + bytes).leftJustified(512, '\0')};
    rule.count = count;
    ASSERT_TRUE(sim->addHidReply("speakerphone", rule));
  };
  reply("081801", QByteArray::fromHex("1801"), -1);
  reply("0819", QByteArray::fromHex("19000000"), 1);
  reply("0819", QByteArray::fromHex("190200") + "de", 1);
  reply("0819", QByteArray::fromHex("190300") + "abc", 1);

  const QString file = QDir::home().filePath("dumps/zivu63.dat");
  QDir().mkpath(QFileInfo(file).path());
  UiSpeakerphoneDialog::chooseDumpFile = [&](QWidget *, const QString &) { return file; };
  UiSpeakerphoneDialog dialog(nullptr, QString(), "ZIVU63");
  // The messages after the wait message, closed as they come up.
  QStringList shown;
  QPointer<QMessageBox> waitMessage;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *box = qobject_cast<QMessageBox *>(w);
          box && box->isVisible() && box != waitMessage && !box->text().startsWith("We will gather")) {
        shown << box->text();
        box->done(QMessageBox::Ok);
      }
  });
  closer.start(50);

  // The count-down, a second at a time, run ahead of the clock inside the
  // wait message before the device's data arrives.
  QStringList countDown;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    QMessageBox *wait = UiSpeakerphoneDialog::dumpMessage;
    if (!wait || !wait->isVisible())
      return;
    driver.stop();
    waitMessage = wait;
    for (int second = 0; second < 60; ++second) {
      dialog.onDumpRec();
      countDown << wait->text();
    }
  });
  driver.start(0);
  dialog.on_dumpButton_clicked(0);
  ASSERT_TRUE(vuritest::waitFor([&] { return !shown.isEmpty() && !UiSpeakerphoneDialog::dumpMessage; }, kWaitMs));
  const struct {
    int second;
    QString text;
  } steps[] = {
      {0, "We will gather some audio information,\nPlease wait a few minutes.\nRecording time remaining (59)"},
      {57, "We will gather some audio information,\nPlease wait a few minutes.\nRecording time remaining (2)"},
      {58, "We will gather some audio information,\nPlease wait a few minutes.\nRecording time remaining (1)"},
      {59, "Record complete! Writing..."},
  };
  ASSERT_EQ(countDown.size(), 60);
  for (const auto &step : steps)
    EXPECT_EQ(countDown[step.second], step.text) << step.second;
  EXPECT_FALSE(dialog.countDownTimer.isActive()) << "the count-down ends with its last line";
  EXPECT_FALSE(dialog.dumpTimeoutTimer.isActive()) << "no second verdict from the time-out";
  vuritest::waitFor([] { return false; }, 200);
  EXPECT_EQ(shown, QStringList{"Gather audio information success!"});
  QFile dump(file);
  ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
  EXPECT_EQ(dump.readAll(), "abcde");

  // No such device: refused at once, no wait message.
  shown.clear();
  dialog.on_dumpButton_clicked(7);
  ASSERT_TRUE(vuritest::waitFor([&] { return !shown.isEmpty(); }, kWaitMs));
  EXPECT_EQ(shown, QStringList{"Gather audio information fail,\n Please try again!"});
  EXPECT_FALSE(dialog.countDownTimer.isActive());
}

// The dump's verdict comes from the file of the dump that runs, whatever a
// request in between chose.
TEST_F(SpeakerphonePages, ADumpRequestWhileOneRunsLeavesItAlone) {
  select("ZIVU63");
  int index = -1;
  const DeviceInfoList devices = master()->getDeviceList();
  for (int i = 0; i < devices.size(); ++i)
    if (devices[i].serialNumber == "2311020002")
      index = i;
  ASSERT_GE(index, 0);
  // The speakerphone hands its dump over in chunks, an empty one last (the
  // rule added last answers first).
  const auto script = [](const char *match, const char *reply) {
    vuridev::sim::HidReplyRule rule;
    rule.match = QByteArray::fromHex(match);
    rule.replies = {QByteArray::fromHex(reply).leftJustified(512, '\0')};
    rule.count = 1;
    return sim->addHidReply("speakerphone", rule);
  };
  ASSERT_TRUE(script("081801", "091801"));
  ASSERT_TRUE(script("0819", "0919000000"));
  ASSERT_TRUE(script("0819", "0919010064"));

  const QString firstFile = QDir::home().filePath("first.dat"), secondFile = QDir::home().filePath("second.dat");
  QStringList chosen = {firstFile, secondFile};
  UiSpeakerphoneDialog::chooseDumpFile = [&](QWidget *, const QString &) { return chosen.takeFirst(); };
  MessageCloser closer;
  UiSpeakerphoneDialog dialog(nullptr, QString(), "ZIVU63");
  // The second request comes while the first dump's wait message is up.
  QTimer second;
  QObject::connect(&second, &QTimer::timeout, [&] {
    if (UiSpeakerphoneDialog::dumpMessage) {
      second.stop();
      dialog.on_dumpButton_clicked(index);
    }
  });
  second.start(10);
  dialog.on_dumpButton_clicked(index);
  ASSERT_TRUE(vuritest::waitFor([&] { return closer.texts.size() >= 2 && !UiSpeakerphoneDialog::dumpMessage; }, kWaitMs));
  EXPECT_TRUE(chosen.isEmpty()) << "both requests asked for a file";
  EXPECT_EQ(closer.texts.last(), "Gather audio information success!");
  EXPECT_EQ(closer.texts.filter("We will gather").size(), 1) << "one dump ran";
  QFile dump(firstFile);
  ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
  EXPECT_EQ(dump.readAll(), "d");
  EXPECT_FALSE(QFile::exists(secondFile));
  UiSpeakerphoneDialog::chooseDumpFile = [](QWidget *, const QString &) { return QString(); };
}

// ------------------------------------------------------ Bluetooth dialogs

TEST_F(SpeakerphonePages, PlusDialogFollowsPairingStatesOneTwoAndThree) {
  // The dialogs talk to the window's device, the speakerphone.
  select("ZIVU63");
  setItem(22, item("\x01"));
  setItem(24, nameRecord(QString()));
  setItem(25, nameRecord("Phone <b>B</b>"));
  UiBluetoothPlusDialog dialog;
  dialog.show();
  auto *first = dialog.findChild<QLabel *>("currentFirstDeviceLabel");
  auto *second = dialog.findChild<QLabel *>("currentSecondDeviceLabel");
  auto *strip = dialog.findChild<QLabel *>("bluetoothPairingLabel");
  dialog.onStateTimerTick();
  settle();
  EXPECT_EQ(first->text(), "No bluetooth device is paired.");

  // The attempt is under way before the button starts the timers, so a
  // tick of theirs reads 2 whenever it comes.
  setItem(22, item("\x02"));
  const int from = mark();
  QTest::mouseClick(dialog.findChild<QPushButton *>("manualButton"), Qt::LeftButton);
  settle();
  EXPECT_EQ(itemWrites(from), QStringList{"38=01"});
  EXPECT_EQ(dialog.pairTimer.interval(), 120000);
  dialog.onCheckTimerTick();
  settle();
  EXPECT_TRUE(dialog.checkTimer.isActive()) << "2: the attempt goes on";
  EXPECT_TRUE(strip->isVisibleTo(&dialog));
  setItem(22, item("\x03"));
  dialog.onCheckTimerTick();
  settle();
  EXPECT_FALSE(dialog.checkTimer.isActive() || dialog.pairTimer.isActive());
  EXPECT_FALSE(strip->isVisibleTo(&dialog));
  dialog.onStateTimerTick();
  settle();
  EXPECT_EQ(first->text(), "") << "an empty first name clears its label";
  EXPECT_EQ(second->text(), "Phone <b>B</b>");
  EXPECT_EQ(second->textFormat(), Qt::PlainText);

  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.stateTimer.isActive()) << "closing stops the polling as Abort does";
}

TEST_F(SpeakerphonePages, TamberDialogKeepsPairingOpenUntilADevicePairs) {
  // The dialogs talk to the window's device, the speakerphone.
  select("ZIVU63");
  setItem(22, item("\x01"));
  setItem(24, nameRecord("Headset 7"));
  UiBluetoothTamberDialog dialog;
  dialog.show();
  int from = mark();
  dialog.startPairing();
  settle();
  EXPECT_EQ(itemWrites(from), QStringList{"38=01"}) << "1: a manual pairing starts";
  EXPECT_TRUE(dialog.findChild<QLabel *>("promptLabel")->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.pairTimer.isActive() && dialog.checkTimer.isActive());

  from = mark();
  dialog.onCheckTimerTick();
  settle();
  EXPECT_TRUE(itemWrites(from).contains("38=01")) << "still 1: asked again";
  setItem(22, item("\x02"));
  from = mark();
  dialog.onCheckTimerTick();
  settle();
  EXPECT_FALSE(itemWrites(from).contains("38=01")) << "2: left alone";
  setItem(22, item("\x03"));
  dialog.onCheckTimerTick();
  settle();
  EXPECT_FALSE(dialog.checkTimer.isActive());
  EXPECT_EQ(dialog.pairingState, 3);
  EXPECT_EQ(dialog.findChild<QLabel *>("pairedDeviceLabel")->text(), "Headset 7");
  EXPECT_TRUE(dialog.findChild<QPushButton *>("unpairButton")->isVisibleTo(&dialog));

  QTest::mouseClick(dialog.findChild<QPushButton *>("unpairButton"), Qt::LeftButton);
  from = mark();
  QTest::mouseClick(dialog.findChild<QPushButton *>("confirmButton"), Qt::LeftButton);
  settle();
  EXPECT_EQ(itemWrites(from), QStringList{"32=01"});
  EXPECT_TRUE(dialog.findChild<QLabel *>("promptLabel")->isVisibleTo(&dialog));

  UiBluetoothTamberDialog paired;
  paired.setPairingState(3);
  from = mark();
  paired.startPairing();
  settle();
  EXPECT_TRUE(lines("speakerphone", "dir=out", from).isEmpty()) << "a known pairing needs no device call";
  EXPECT_TRUE(paired.findChild<QPushButton *>("unpairButton")->isVisibleTo(&paired));
}

TEST_F(SpeakerphonePages, TamberPanelNamesThePairedDeviceEscaped) {
  // The dialogs talk to the window's device, the speakerphone.
  select("ZIVU63");
  setItem(22, item("\x03"));
  setItem(24, nameRecord("Tom's <i>phone</i>"));
  UiInfoTamberForm panel;
  settle();
  panel.onSignalLanguage(3);
  panel.updatePairedDevices("Vuri TL47");
  settle();
  const QString text = panel.findChild<QLabel *>("infoTamberLabel")->text();
  EXPECT_TRUE(text.contains("Tom's &lt;i&gt;phone&lt;/i&gt;\n                 ")) << text.toStdString();
  EXPECT_FALSE(text.contains("\n                  "));
  setItem(22, item("\x00"));
  panel.updatePairedDevices("Vuri TL47");
  settle();
  EXPECT_EQ(panel.findChild<QLabel *>("infoTamberLabel")->text(), "  <b>Paired device</b> \n  ");
}

// ------------------------------------------------ speakerphone diagnostic page

TEST_F(SpeakerphonePages, DiagnosticPageBundlesTroubleshootingDataWithoutTouchingTheUsersFiles) {
  select("ZIVU63");
  UiDiagnosticZivuForm page;
  page.show();
  page.onChangeDevice("ZIVU63", "path");
  // The page's reads of the speakerphone answer from its worker.
  EXPECT_TRUE(vuritest::waitFor([&] { return !page.connectionPicture().isEmpty(); }));

  const QString chosen = QDir::home().filePath("support-zivu");
  QDir().mkpath(chosen + "/debug");
  QFile keep(chosen + "/debug/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  QFile old(chosen + "/info.zip");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  QStringList captured;
  QObject::connect(&page, &UiDiagnosticZivuForm::captureCamera, [&](const QString &folder) {
    captured << folder;
    QFile jpeg(folder + "/live.jpg");
    jpeg.open(QIODevice::WriteOnly);
    jpeg.write("\xff\xd8\xff\xd9");
  });
  UiDiagnosticZivuForm::chooseFolder = [&](QWidget *) { return chosen; };
  MessageCloser closer;
  QMetaObject::invokeMethod(&page, "on_getProcessButton_clicked");
  EXPECT_TRUE(closer.texts.isEmpty()) << closer.texts.join('|').toStdString();
  ASSERT_EQ(captured.size(), 1);
  EXPECT_FALSE(captured.first().startsWith(chosen)) << "gathered apart from the chosen folder";
  EXPECT_FALSE(QDir(captured.first()).exists()) << "and removed afterwards";
  EXPECT_TRUE(QFile::exists(chosen + "/debug/keep.txt")) << "the user's own debug folder stays";
  QProcess unzip;
  unzip.start("unzip", {"-Z1", chosen + "/info.zip"});
  ASSERT_TRUE(unzip.waitForFinished(kWaitMs));
  const QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  EXPECT_TRUE(entries.contains("result.txt")) << entries.join(',').toStdString();
  EXPECT_TRUE(entries.contains("live.jpg"));

  // Cancelling the chooser writes nothing.
  QFile::remove(chosen + "/info.zip");
  UiDiagnosticZivuForm::chooseFolder = [](QWidget *) { return QString(); };
  QMetaObject::invokeMethod(&page, "on_getProcessButton_clicked");
  EXPECT_FALSE(QFile::exists(chosen + "/info.zip"));
  EXPECT_EQ(captured.size(), 1);
}

TEST_F(SpeakerphonePages, DiagnosticPageTestButtonMakesANewDialogEachTime) {
  select("ZIVU63");
  UiDiagnosticZivuForm page;
  page.show();
  QMetaObject::invokeMethod(&page, "on_testSpeakerphoneButton_clicked");
  QPointer<UiSpeakerphoneDialog> first = page.testDialog;
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  QMetaObject::invokeMethod(&page, "on_testSpeakerphoneButton_clicked");
  EXPECT_FALSE(first) << "the first dialog is gone";
  EXPECT_TRUE(page.testDialog->isVisible());
  QMetaObject::invokeMethod(&page, "on_autoTuneSpeakerphoneButton_clicked");
  ASSERT_TRUE(page.autoTuneDialog);
  EXPECT_TRUE(page.autoTuneDialog->isVisible());
}

TEST_F(SpeakerphonePages, DiagnosticPageShowsAZivu61ChainOfFiveWithItsMicrophones) {
  select("ZIVU61");
  UiDiagnosticZivuForm page;
  page.show();
  page.onChangeDevice("ZIVU61", "path");
  // The version is read on the speakerphone's worker.
  ASSERT_TRUE(vuritest::waitFor([&] { return page.zivuPresent; }, kWaitMs));
  EXPECT_TRUE(page.findChild<QPushButton *>("autoTuneSpeakerphoneButton")->isEnabled()) << "firmware 1.0.4";
  EXPECT_EQ(page.connectionPicture(), ":/images/bin/images/zivu4.png");
  EXPECT_EQ(page.lastConnectionCount, 5);
  const char *mics[] = {"micOneLabel", "micTwoLabel", "micThreeLabel", "micFourLabel"};
  const int x[] = {220, 156, 91, 27};
  for (int i = 0; i < 4; ++i) {
    auto *mic = page.findChild<QLabel *>(mics[i]);
    EXPECT_TRUE(mic->isVisibleTo(&page)) << mics[i];
    EXPECT_EQ(mic->x(), x[i]) << mics[i];
    EXPECT_TRUE(mic->styleSheet().contains("micConnect.png")) << mics[i];
  }
}

// The page's version and Auto Tune, as the window builds the page: a read
// that showed no version of the ZIVU61 (firmware 1.0.4) is read again, once
// the speakerphone answers after missing it silent, or when the page is
// shown for it after a read made while another device was current.
struct MissedVersionCase {
  const char *what;
  const char *silent;     // the device silent during the first read, or none
  const char *firstRead;  // the device current during it
};

TEST_F(SpeakerphonePages, DiagnosticPageReadsAgainTheVersionItMissed) {
  UVCZudManager::getInstance()->legacyPagesDisabled = true;
  const MissedVersionCase cases[] = {
      {"missed while the speakerphone was silent, answered while the page shows", "noisy-speakerphone", "ZIVU61"},
      {"read while the dongle was current, the page shown for the speakerphone", nullptr, "Varerevi"},
  };
  for (const MissedVersionCase &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(select(c.firstRead));
    UiDiagnosticZivuForm page;
    auto *fw = page.findChild<QLabel *>("fwVersionLabel");
    auto *autoTune = page.findChild<QPushButton *>("autoTuneSpeakerphoneButton");
    if (c.silent) {
      ASSERT_TRUE(sim->setSilent(c.silent, true));
      page.show();
    }
    page.onUpdateUiContent();
    settle();
    EXPECT_EQ(fw->text(), "FW ");
    EXPECT_FALSE(autoTune->isEnabled());
    if (c.silent) {
      ASSERT_TRUE(sim->setSilent(c.silent, false));
    } else {
      ASSERT_NO_FATAL_FAILURE(select("ZIVU61"));
      page.show();
    }
    EXPECT_TRUE(vuritest::waitFor([&] { return fw->text() == "FW 1.0.4"; }, kWaitMs)) << fw->text().toStdString();
    EXPECT_TRUE(autoTune->isEnabled());
  }
  settle();
}
