#pragma once

#include <QCalendarWidget>
#include <QDialog>
#include <QRectF>
#include <QTimer>

class QLabel;
class QToolButton;

// A message box drawn inside the window over a dimmed background.
class MessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MessageDialog(QWidget *parent = nullptr);

    // A single-button message only informs; OK on a two-button message
    // confirms and emits emitResetWarningStatus().
    void setMessage(const QString &text, bool singleButton);
    QString message() const;

signals:
    void emitResetWarningStatus();

private slots:
    void okClicked();
    void cancelClicked();

private:
    QWidget *box;
    QLabel *labelTitleText;
    QLabel *labelMessageText;
    QToolButton *btnOK;
    QToolButton *btnCancel;
    bool singleButton = false;
};

// A spinning ring shown while long work runs.
class CircularProgressbar : public QWidget
{
    Q_OBJECT

public:
    explicit CircularProgressbar(QWidget *parent = nullptr);
    QRectF getProgressRectangle() const { return rect; }
    double progress() const { return current; }

public slots:
    void setProgress(int percent);
    void showCircularProgressbar();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double current = 0;
    int ticks = 0;
    QTimer *timer;
    QRectF rect{2, 2, 45, 45};
};

// The busy overlay: a light veil with the spinner in its centre.
class WaitingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WaitingDialog(QWidget *parent = nullptr);
    CircularProgressbar *spinner() const { return progress; }

private:
    CircularProgressbar *progress;
};

// The date edits' calendar, painting each day as a number in a circle.
class MyCalendar : public QCalendarWidget
{
    Q_OBJECT

public:
    using QCalendarWidget::QCalendarWidget;

protected:
    void paintCell(QPainter *painter, const QRect &rect, const QDate &date) const override;
};
