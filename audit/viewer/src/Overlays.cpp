#include "Overlays.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QToolButton>

namespace {

// Frameless children painted inside the window, not top-level windows.
void makeOverlay(QDialog *dialog)
{
    dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Widget);
}

QGridLayout *centredGrid(QWidget *owner, QWidget *centre)
{
    auto *grid = new QGridLayout(owner);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    grid->addWidget(centre, 1, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
    return grid;
}

QFont arial(int points)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(points);
    return font;
}

} // namespace

MessageDialog::MessageDialog(QWidget *parent)
    : QDialog(parent)
    , box(new QWidget(this))
    , labelTitleText(new QLabel(tr("WARNING"), box))
    , labelMessageText(new QLabel(box))
    , btnOK(new QToolButton(box))
    , btnCancel(new QToolButton(box))
{
    setObjectName(QStringLiteral("MessageDialog"));
    setWindowTitle(tr("Dialog"));
    resize(756, 537);
    box->setObjectName(QStringLiteral("widget"));
    box->setMinimumSize(408, 227);
    centredGrid(this, box);

    labelTitleText->setObjectName(QStringLiteral("labelTitleText"));
    labelTitleText->setGeometry(2, 2, 404, 31);
    labelTitleText->setMinimumSize(404, 31);
    labelTitleText->setMaximumHeight(45);
    labelTitleText->setFont(arial(11));
    labelMessageText->setObjectName(QStringLiteral("labelMessageText"));
    labelMessageText->setGeometry(0, 31, 408, 140);
    labelMessageText->setFont(arial(12));
    labelMessageText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labelMessageText->setWordWrap(true);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setText(tr("Cancel"));
    btnCancel->setGeometry(176, 179, 104, 32);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setText(tr("OK"));
    btnOK->setGeometry(290, 179, 104, 32);
    for (QToolButton *button : {btnCancel, btnOK}) {
        button->setMinimumSize(104, 32);
        button->setMaximumHeight(34);
        button->setFont(arial(12));
    }

    makeOverlay(this);
    setStyleSheet(QStringLiteral(
        "#MessageDialog { background: rgba(0, 0, 0, 128); }"
        "#widget { background: #ffffff; border: none; border-radius: 5px; }"
        "#labelTitleText { color: #202124; background: #f3f3f3; padding-left: 15px; font-weight: 600; }"
        "#labelMessageText { color: #202124; background: #ffffff; padding-left: 15px; padding-right: 15px; }"
        "#btnOK { color: #ffffff; background: #005fb8; border: 1px solid #005fb8; border-radius: 4px; }"
        "#btnOK:hover { background: #0a6fce; }"
        "#btnCancel { color: #202124; background: #f4f4f4; border: 1px solid #c7c7c7; border-radius: 4px; }"
        "#btnCancel:hover { background: #e8e8e8; }"));
    connect(btnOK, &QToolButton::clicked, this, &MessageDialog::okClicked);
    connect(btnCancel, &QToolButton::clicked, this, &MessageDialog::cancelClicked);
}

void MessageDialog::setMessage(const QString &text, bool single)
{
    labelMessageText->setText(text);
    singleButton = single;
    btnCancel->setVisible(!single);
}

QString MessageDialog::message() const
{
    return labelMessageText->text();
}

void MessageDialog::okClicked()
{
    if (!singleButton)
        emit emitResetWarningStatus();
    close();
}

void MessageDialog::cancelClicked()
{
    close();
}

CircularProgressbar::CircularProgressbar(QWidget *parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &CircularProgressbar::showCircularProgressbar);
    setFixedSize(65, 65);
}

void CircularProgressbar::setProgress(int percent)
{
    current = percent / 100.0;
    update();
}

void CircularProgressbar::showCircularProgressbar()
{
    ++ticks;
    current = ticks / 100.0;
    update();
}

void CircularProgressbar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ticks = 0;
    timer->start(10);
}

void CircularProgressbar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer->stop();
}

void CircularProgressbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(70, 70, 70), 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.drawArc(rect, -1800, -576000);
    pen.setColor(QColor(5, 153, 255));
    painter.setPen(pen);
    painter.drawArc(rect, int(current * -360 * 20), -1800);
}

WaitingDialog::WaitingDialog(QWidget *parent)
    : QDialog(parent)
    , progress(nullptr)
{
    setObjectName(QStringLiteral("Dialog"));
    setWindowTitle(tr("Dialog"));
    resize(914, 595);
    auto *icon = new QWidget(this);
    icon->setObjectName(QStringLiteral("widgetIcon"));
    icon->setMinimumSize(128, 128);
    centredGrid(this, icon);
    setStyleSheet(QStringLiteral("#Dialog { background: rgba(0, 0, 0, 0.2); }"));
    makeOverlay(this);

    progress = new CircularProgressbar(icon);
    auto *grid = new QGridLayout(icon);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->addWidget(progress);
    progress->show();
}

void MyCalendar::paintCell(QPainter *painter, const QRect &rect, const QDate &date) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QFont font = painter->font();
    font.setFamily(QStringLiteral("Arial"));
    font.setWeight(QFont::Normal);
    font.setPointSize(12);
    painter->setFont(font);

    const int side = qMin(rect.width(), rect.height()) - 10;
    const int radius = side / 2;
    const QPoint centre = rect.center();
    const QRect circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QColor text;
    if (date == selectedDate()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(QStringLiteral("#005fb8")));
        painter->drawEllipse(circle);
        text = Qt::white;
    } else if (date == QDate::currentDate()) {
        painter->setPen(QPen(QColor(QStringLiteral("#005fb8")), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(circle);
        text = Qt::black;
    } else {
        const bool shownMonth = date.month() == monthShown() && date.year() == yearShown();
        text = QColor(shownMonth ? QStringLiteral("#333333") : QStringLiteral("#afafaf"));
    }
    painter->setPen(text);
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}
