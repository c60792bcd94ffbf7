#include "Widget.h"

#include "LogTableModel.h"
#include "Overlays.h"

#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <QtConcurrent>

#include <stdexcept>

#include "RegularFile.h"

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr int FixedColumns[] = {110, 144, 160, 64, 160};
constexpr int FixedColumnsWidth = 638;
constexpr int MinValueColumn = 295;

QFont arial(int points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(points);
    return font;
}

template<typename T>
T *findNamed(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Finishes a date edit's calendar: neutral locale, fixed size, styled
// navigation bar, spin box and day grid.
void configureMacCalendarPopup(MyCalendar *calendar)
{
    if (!calendar)
        return;
    calendar->setLocale(QLocale::c());
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar->setGridVisible(false);
    calendar->setFixedSize(420, 360);
    calendar->setMinimumSize(420, 360);
    calendar->setStyleSheet(QStringLiteral(
        "QCalendarWidget { background: #ffffff; color: #333333; border: 1px solid #d8d8d8; border-radius: 10px; }"
        "#qt_calendar_navigationbar { background: #ffffff; border-top-left-radius: 10px;"
        " border-top-right-radius: 10px; border-bottom: 1px solid #eeeeee; min-height: 42px; max-height: 42px; }"
        "QCalendarWidget QToolButton { color: #333333; background: transparent; border: none; font-weight: bold;"
        " padding: 2px; margin: 0px; min-height: 32px; max-height: 32px; }"
        "#qt_calendar_prevmonth, #qt_calendar_nextmonth { color: #666666; min-width: 36px; max-width: 36px; }"
        "#qt_calendar_monthbutton { min-width: 84px; max-width: 84px; max-height: 32px; padding-right: 18px; }"
        "#qt_calendar_monthbutton::menu-indicator { image: url(:/resource/svg/calendar_down_bold.svg);"
        " subcontrol-origin: padding; subcontrol-position: right center; width: 18px; height: 18px;"
        " right: 2px; top: 0px; }"
        "#qt_calendar_yearbutton { min-width: 78px; max-height: 32px; }"
        "QCalendarWidget QSpinBox { color: #333333; background: #ffffff; selection-color: #ffffff;"
        " selection-background-color: #2f80d8; border: 1px solid #c8c8c8; padding-right: 34px;"
        " min-width: 112px; min-height: 32px; }"
        "QCalendarWidget QSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right;"
        " width: 30px; height: 16px; border: none; border-left: 1px solid #d0d0d0; background: #f8f8f8; }"
        "QCalendarWidget QSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right;"
        " width: 30px; height: 16px; border: none; border-left: 1px solid #d0d0d0; background: #f8f8f8; }"
        "QCalendarWidget QSpinBox::up-arrow { image: url(:/resource/svg/calendar_up_bold.svg); width: 18px; height: 18px; }"
        "QCalendarWidget QSpinBox::down-arrow { image: url(:/resource/svg/calendar_down_bold.svg); width: 18px; height: 18px; }"
        "QCalendarWidget QAbstractItemView { color: #333333; background: #ffffff; selection-color: #ffffff;"
        " selection-background-color: transparent; outline: none; }"
        "QCalendarWidget QHeaderView::section { color: #333333; background: #ffffff; border: none;"
        " font-weight: bold; min-width: 54px; padding: 0px; }"));
    for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        if (auto *button = findNamed<QToolButton>(calendar, name)) {
            button->setIcon(QIcon());
            button->setText(QString());
            button->setArrowType(qstrcmp(name, "qt_calendar_prevmonth") == 0 ? Qt::LeftArrow : Qt::RightArrow);
            button->setFixedSize(36, 32);
        }
    }
    if (auto *month = findNamed<QToolButton>(calendar, "qt_calendar_monthbutton"))
        month->setFixedSize(84, 32);
    if (auto *year = findNamed<QToolButton>(calendar, "qt_calendar_yearbutton")) {
        year->setMinimumWidth(78);
        year->setFixedHeight(32);
    }
    if (auto *edit = findNamed<QSpinBox>(calendar, "qt_calendar_yearedit")) {
        edit->setLocale(QLocale::c());
        edit->setMinimumWidth(112);
        edit->setFixedHeight(34);
        edit->setAlignment(Qt::AlignCenter);
        edit->setGroupSeparatorShown(false);
    }
    if (auto *view = findNamed<QTableView>(calendar, "qt_calendar_calendarview")) {
        view->setMinimumWidth(378);
        for (int c = 0; c < 7; ++c)
            view->setColumnWidth(c, 54);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->horizontalHeader()->setMinimumSectionSize(54);
        view->horizontalHeader()->setDefaultSectionSize(54);
    }
}

} // namespace

Widget::Widget(const QString &productName, const QString &auditConfigPath, QWidget *parent)
    : QWidget(parent)
    , productName(productName)
    , auditConfigPath(auditConfigPath)
{
    // The images live in this static library; make sure they are registered.
    Q_INIT_RESOURCE(resources);
    buildForm();
    setMinimumSize(1260, 566);
    if (!productName.isEmpty()) {
        loadAuditConfig();
        if (!session.isEmpty()) {
            try {
                manager = std::make_unique<AuditManager>(productName, session.toUtf8(),
                                                         AuditPaths{auditDir, verifyLogDir, outputDir, backupDir});
            } catch (const std::exception &) {
                // No cryptography, no audit: the window shows its failed state.
            }
        }
    }
    connect(btnSearch, &QPushButton::clicked, this, &Widget::searchClicked);
    connect(btnSearchExport, &QPushButton::clicked, this, &Widget::searchExportClicked);
    connect(btnWarning, &QPushButton::clicked, this, &Widget::warningClicked);

    model = new LogTableModel(this);
    proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model);
    proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy->setDynamicSortFilter(true);
    tableView->setModel(proxy);

    waitingDialog = new WaitingDialog(this);
    waitingDialog->hide();
    messageDialog = new MessageDialog(this);
    messageDialog->hide();
    connect(messageDialog, &MessageDialog::emitResetWarningStatus, this, &Widget::resetWarningStatus);
    connect(&watcher, &QFutureWatcher<bool>::finished, this, &Widget::searchFinished);
    initUi();
}

Widget::~Widget()
{
    // The search task uses the manager; it must end before the manager does.
    watcher.waitForFinished();
}

void Widget::buildForm()
{
    resize(1260, 566);
    searchWidget = new QWidget(this);
    searchWidget->setObjectName(QStringLiteral("searchWidget"));
    searchWidget->setGeometry(0, 0, 1260, 566);

    auto label = [this](const char *name, const QString &text, int x, int y) {
        auto *l = new QLabel(text, searchWidget);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, 90, 32);
        l->setFont(arial(12));
    };
    auto lineEdit = [this](const char *name, int x, int y) {
        auto *e = new QLineEdit(searchWidget);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(x, y, 184, 32);
        e->setFont(arial(12));
        return e;
    };
    auto dateEdit = [this](const char *name, int x) {
        auto *d = new QDateEdit(QDate(2025, 10, 10), searchWidget);
        d->setObjectName(QLatin1String(name));
        d->setGeometry(x, 32, 184, 32);
        d->setFont(arial(12));
        d->setStyleSheet(QStringLiteral(
            "QDateEdit { padding: 5px; padding-left: 12px; }"
            "QDateEdit::drop-down { border: none; width: 30px; image: url(:/resource/svg/calendar.svg); }"));
        return d;
    };
    auto button = [this](const char *name, const QString &text, const QRect &place) {
        auto *b = new QPushButton(text, searchWidget);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(place);
        b->setFont(arial(12));
        return b;
    };

    label("label", tr("Start Date:"), 26, 32);
    deStartDate = dateEdit("deStartDate", 122);
    label("label_2", tr("End Date:"), 330, 32);
    deEndDate = dateEdit("deEndDate", 426);
    label("label_3", tr("User Name:"), 634, 32);
    lineSearchUser = lineEdit("lineSearchUser", 730, 32);
    btnWarning = button("btnWarning", QString(), QRect(1200, 24, 36, 36));
    btnWarning->setIcon(QIcon(QStringLiteral(":/resource/svg/warning.svg")));
    btnWarning->setIconSize(QSize(36, 36));
    btnWarning->setFlat(true);
    btnWarning->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    label("label_4", tr("Action:"), 26, 76);
    lineSearchAction = lineEdit("lineSearchAction", 122, 76);
    label("label_6", tr("Before:"), 330, 76);
    lineSearchOldValue = lineEdit("lineSearchOldValue", 426, 76);
    label("label_5", tr("After:"), 634, 76);
    lineSearchValue = lineEdit("lineSearchValue", 730, 76);
    btnSearch = button("btnSearch", tr("Search Audit"), QRect(970, 76, 128, 32));
    btnSearchExport = button("btnSearchExport", tr("Export Data"), QRect(1108, 76, 128, 32));

    tableView = new QTableView(searchWidget);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setGeometry(5, 142, 1250, 424);
    tableView->setFont(arial(12));
    tableView->setStyleSheet(QStringLiteral(
        "QTableView { color: #000000; font: 12pt \"Arial\"; gridline-color: transparent; border: none; }"
        "QTableView::item { padding: 4px; }"));
    tableView->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background: white; color: #646464; font: 12pt \"Arial\"; padding: 4px;"
        " border: none; border-left: 1px solid #d0d0d0; }"));
}

void Widget::loadAuditConfig()
{
    QString file = auditConfigPath;
    if (file.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               + QStringLiteral("/Vuri/Vuri_Voda");
        QDir().mkpath(folder);
        file = folder + QStringLiteral("/audit.ini");
    } else {
        QDir().mkpath(QFileInfo(file).absolutePath());
    }
    const QSettings ini(vuri::sys::regularFileOrNowhere(file), QSettings::IniFormat);
    session = ini.value(QStringLiteral("Product/Session")).toString();
    auditDir = ini.value(QStringLiteral("Paths/AuditDir")).toString();
    verifyLogDir = ini.value(QStringLiteral("Paths/VerifyLogDir")).toString();
    outputDir = ini.value(QStringLiteral("Paths/OutputDir")).toString();
    backupDir = ini.value(QStringLiteral("Paths/BackupDir")).toString();
    for (const QString &dir : {auditDir, verifyLogDir, outputDir, backupDir}) {
        if (!dir.isEmpty())
            QDir().mkpath(dir);
    }
}

void Widget::initUi()
{
    if (!manager) {
        btnSearch->setEnabled(false);
        btnSearchExport->setEnabled(false);
        btnWarning->hide();
        showMessage(tr("Audit system initialization failed!!"), true);
        return;
    }
    btnSearchExport->setEnabled(false);
    applyStyleSheet();
    VerifyResult result, checkResult;
    QString report;
    QDateTime verifyTime, lastCheck;
    VerifyProcessState state;
    manager->getVerifyResult(result, report, verifyTime, state, checkResult, lastCheck);
    // An invalid last-check time (never acknowledged) counts as earlier.
    const bool unacknowledged = !lastCheck.isValid() || lastCheck < verifyTime;
    btnWarning->setVisible(checkResult != Succeeded && verifyTime.isValid() && unacknowledged);
}

void Widget::applyStyleSheet()
{
    adjustTableLayout();
    const QString dateStyle = QStringLiteral(
        "QDateEdit { color: #f2f2f2; background: #2c2c2c; border: 1px solid #555555; border-radius: 3px;"
        " padding-left: 4px; padding-right: 26px; }"
        "QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: top right; width: 24px;"
        " background: #d6d6d6; border-left: 1px solid #555555; border-top-right-radius: 3px;"
        " border-bottom-right-radius: 3px; }"
        "QDateEdit::down-arrow { image: url(:/resource/svg/calendar.svg); width: 14px; height: 14px; }");
    QTextCharFormat weekend;
    weekend.setForeground(QColor(QStringLiteral("#333333")));
    QTextCharFormat today;
    today.setBackground(QColor(QStringLiteral("#444444")));
    today.setForeground(Qt::white);
    for (QDateEdit *edit : {deStartDate, deEndDate}) {
        edit->setCalendarPopup(true);
        edit->setStyleSheet(dateStyle);
        edit->setDate(QDate::currentDate());
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        if (auto *text = edit->findChild<QLineEdit *>())
            text->setReadOnly(true);
        auto *calendar = new MyCalendar(this);
        calendar->setFont(arial(12));
        calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
        calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
        calendar->setDateTextFormat(QDate::currentDate(), today);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setLocale(QLocale(QLocale::English));
        configureMacCalendarPopup(calendar);
        edit->setCalendarWidget(calendar);
    }
}

void Widget::adjustTableLayout()
{
    QHeaderView *header = tableView->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(25);
    header->setStretchLastSection(false);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setShowGrid(false);
    tableView->setSortingEnabled(true);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->setAlternatingRowColors(true);
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setWordWrap(true);
    tableView->setTextElideMode(Qt::ElideNone);
    tableView->setFocusPolicy(Qt::NoFocus);
    tableView->verticalHeader()->hide();
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tableView->setStyleSheet(QStringLiteral(
        "QTableView { color: #f2f2f2; background: #1f1f1f; alternate-background-color: #292929;"
        " selection-color: #ffffff; selection-background-color: #505050; border: none; }"
        "QTableView::item { color: #f2f2f2; padding-left: 10px; padding-top: 6px; padding-bottom: 6px; }"
        "QTableView::item:selected { color: #ffffff; background: #505050; }"));
    header->setStyleSheet(QStringLiteral(
        "QHeaderView::section { color: #303030; background: #f2f2f2; border: none;"
        " border-right: 1px solid #d0d0d0; padding-left: 4px; }"));
    resizeTableColumns();
}

void Widget::resizeTableColumns()
{
    for (int c = 0; c < 5; ++c)
        tableView->setColumnWidth(c, FixedColumns[c]);
    const int valueWidth = qMax(MinValueColumn, (tableView->viewport()->width() - FixedColumnsWidth) / 2);
    tableView->setColumnWidth(5, valueWidth);
    tableView->setColumnWidth(6, valueWidth);
}

void Widget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    searchWidget->resize(size());
    const int top = tableView->y();
    tableView->setGeometry(5, top, qMax(0, width() - 10), qMax(0, height() - top));
    resizeTableColumns();
    for (QDialog *overlay : {static_cast<QDialog *>(waitingDialog), static_cast<QDialog *>(messageDialog)}) {
        if (overlay && overlay->isVisible())
            overlay->resize(size());
    }
}

void Widget::showWaitingDlg()
{
    waitingDialog->setGeometry(0, 0, width(), height());
    waitingDialog->show();
    waitingDialog->raise();
}

void Widget::hideWaitingDlg()
{
    waitingDialog->hide();
}

void Widget::showMessage(const QString &text, bool singleButton)
{
    messageDialog->setMessage(text, singleButton);
    messageDialog->setGeometry(0, 0, width(), height());
    messageDialog->show();
    messageDialog->raise();
}

void Widget::searchClicked()
{
    if (!manager || watcher.isRunning())
        return;
    // A reversed range is the operator's slip, not missing audit data.
    if (deStartDate->date() > deEndDate->date()) {
        showMessage(tr("The start date is later than the end date. Please choose a valid date range."), true);
        return;
    }
    showWaitingDlg();
    const QDateTime from = QDateTime::fromString(deStartDate->text() + QStringLiteral(" 00:00:00"), TimeFormat);
    const QDateTime to = QDateTime::fromString(deEndDate->text() + QStringLiteral(" 23:59:59"), TimeFormat);
    const AuditSearchField user{lineSearchUser->text(), false};
    const AuditSearchField action{lineSearchAction->text(), false};
    const AuditSearchField value{lineSearchValue->text(), false};
    const AuditSearchField oldValue{lineSearchOldValue->text(), false};
    AuditManager *m = manager.get();
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [=] {
        return m->searchAuditFile(from, to, user, action, value, oldValue);
    }));
}

void Widget::searchFinished()
{
    const bool found = watcher.result();
    if (found && manager) {
        model->setDataList(manager->searchResults());
        btnSearchExport->setEnabled(model->rowCount() > 0);
    } else {
        model->setDataList({});
        btnSearchExport->setEnabled(false);
    }
    hideWaitingDlg();
    if (manager && model->rowCount() == 0) {
        showMessage(found ? tr("No audit records match the selected date range and filters.")
                          : tr("No audit data was found. Please confirm audit.ini Paths/AuditDir points to a "
                               "valid audit folder."),
                    true);
    }
}

void Widget::searchExportClicked()
{
    if (!exportDialog) {
        exportDialog = new QFileDialog(this, windowFlags() & ~Qt::WindowContextHelpButtonHint);
        exportDialog->setFileMode(QFileDialog::Directory);
        exportDialog->setOption(QFileDialog::ShowDirsOnly, true);
        exportDialog->setWindowFlags(exportDialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    }
    QDir().mkpath(outputDir);
    exportDialog->setWindowTitle(tr("Export Folder"));
    exportDialog->setDirectory(outputDir);
    if (exportDialog->exec() == QDialog::Accepted && !exportDialog->selectedFiles().isEmpty())
        exportTo(exportDialog->selectedFiles().first());
}

QString Widget::exportTo(const QString &folder)
{
    const QString file = folder + QStringLiteral("/export_")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                         + QStringLiteral(".csv");
    return model->exportToCsv(file) ? file : QString();
}

void Widget::warningClicked()
{
    showMessage(tr("The program audit contains records of errors or corruption. Please check the audit log "
                   "for details:")
                    + QStringLiteral("\n\n") + verifyLogDir,
                false);
}

void Widget::resetWarningStatus()
{
    if (manager)
        manager->setVerifyCheckPassed();
    btnWarning->hide();
    messageDialog->hide();
}
