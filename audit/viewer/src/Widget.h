#pragma once

#include "AuditManager.h"

#include <QFutureWatcher>
#include <QWidget>

#include <memory>

class LogTableModel;
class MessageDialog;
class WaitingDialog;
class QDateEdit;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

// The audit viewer's window: reads "audit.ini", searches the audit log off
// the GUI thread, shows and exports the found lines and the warning of the
// last verification. It never writes the log.
class Widget : public QWidget
{
    Q_OBJECT

public:
    Widget(const QString &productName, const QString &auditConfigPath, QWidget *parent = nullptr);
    ~Widget() override;

    // Writes the shown lines to folder/export_yyyyMMdd_HHmmss.csv; returns
    // the file written, empty on failure.
    QString exportTo(const QString &folder);

private slots:
    void searchClicked();
    void searchExportClicked();
    void warningClicked();
    void resetWarningStatus();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void loadAuditConfig();
    void initUi();
    void applyStyleSheet();
    void adjustTableLayout();
    void resizeTableColumns();
    void showWaitingDlg();
    void hideWaitingDlg();
    void showMessage(const QString &text, bool singleButton);
    void searchFinished();

    std::unique_ptr<AuditManager> manager;
    QString productName;
    QString auditConfigPath;
    QString auditDir;
    QString verifyLogDir;
    QString outputDir;
    QString backupDir;
    QString session;
    LogTableModel *model = nullptr;
    QSortFilterProxyModel *proxy = nullptr;
    QFileDialog *exportDialog = nullptr;
    WaitingDialog *waitingDialog = nullptr;
    QFutureWatcher<bool> watcher;
    MessageDialog *messageDialog = nullptr;

    QWidget *searchWidget = nullptr;
    QDateEdit *deStartDate = nullptr;
    QDateEdit *deEndDate = nullptr;
    QLineEdit *lineSearchUser = nullptr;
    QLineEdit *lineSearchAction = nullptr;
    QLineEdit *lineSearchOldValue = nullptr;
    QLineEdit *lineSearchValue = nullptr;
    QPushButton *btnWarning = nullptr;
    QPushButton *btnSearch = nullptr;
    QPushButton *btnSearchExport = nullptr;
    QTableView *tableView = nullptr;
};
