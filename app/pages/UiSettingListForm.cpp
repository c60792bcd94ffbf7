#include "UiSettingListForm.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "PageSupport.h"

namespace {
QString buttonSheet(const QString &name, const QString &image) {
  return QStringLiteral("QPushButton#%1{color:rgb(33, 33, 33);border-image:url(:/images/bin/images/%2);}")
      .arg(name, image);
}

void followCursorUnlessWaiting(const QEvent *event) {
  // A running operation's wait cursor is not replaced by the arrow.
  if (event->type() == QEvent::Leave && QApplication::overrideCursor() &&
      QApplication::overrideCursor()->shape() == Qt::WaitCursor)
    return;
  pagesupport::followHoverCursor(event);
}
} // namespace

UiSettingListForm::UiSettingListForm(QWidget *parent) : QWidget(parent) {
  using pagesupport::place;
  setObjectName("UiSettingListForm");
  resize(500, 338);
  QFont big("Arial", 16);
  big.setBold(true);
  const QFont normal("Arial", 13);

  auto *header = place<QFrame>(this, "frame_2", 0, 0, 500, 100);
  header->setStyleSheet("QFrame#frame_2{border-image:url(:/images/bin/images/backgroundWhite.png);}");
  auto *label = place<QLabel>(header, "label", 0, 0, 500, 100);
  label->setFont(big);
  label->setAlignment(Qt::AlignCenter);
  label->setText(tr("Please turn on your device's Bluetooth pairing\nand select the device your want to pair."));

  auto *scroll = place<QScrollArea>(this, "scrollArea", 0, 100, 500, 178);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet("background-color:rgb(255,255,255);");
  contents = new QWidget;
  contents->setObjectName("scrollAreaWidgetContents_2");
  auto *layout = new QVBoxLayout(contents);
  layout->setObjectName("verticalLayout_2");
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < kRows; ++i) {
    const QString n = QString::number(i + 1);
    auto *row = new QFrame(contents);
    row->setObjectName("listItem" + n);
    row->setFixedHeight(kRowHeight);
    row->setFrameShape(QFrame::NoFrame);
    row->setFrameShadow(QFrame::Plain);
    auto *line = new QFrame(row);
    line->setObjectName(i == 0 ? QStringLiteral("line") : "line_" + n);
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(0, kRowHeight - 1, 500, 1);
    auto *name = new QLabel(row);
    name->setObjectName("listLabel" + n);
    // The whole row's height, so a name shows whole beside its button.
    name->setGeometry(40, 0, 330, kRowHeight - 1);
    name->setFont(normal);
    // Names come from whatever device is nearby: never markup.
    name->setTextFormat(Qt::PlainText);
    auto *pair = new QPushButton(tr("Pair"), row);
    pair->setObjectName("listButton" + n);
    pair->setGeometry(380, 2, 80, 26);
    pair->setFont(normal);
    pair->setFlat(true);
    pair->setStyleSheet(buttonSheet(pair->objectName(), "buttonWidth75.png"));
    connect(pair, &QPushButton::clicked, this, [this, i] {
      emit pairDevice(rowLabels[i]->text(), i < scannedMacs.size() ? scannedMacs[i] : QString());
    });
    connect(pair, &QPushButton::pressed, this,
            [pair] { pair->setStyleSheet(buttonSheet(pair->objectName(), "buttonWidth75-dn.png")); });
    connect(pair, &QPushButton::released, this,
            [pair] { pair->setStyleSheet(buttonSheet(pair->objectName(), "buttonWidth75.png")); });
    pair->installEventFilter(this);
    layout->addWidget(row);
    rows[i] = row;
    rowLabels[i] = name;
    rowButtons[i] = pair;
  }
  scroll->setWidget(contents);

  auto *footer = place<QFrame>(this, "frame", 0, 278, 500, 60);
  footer->setStyleSheet("QFrame#frame{border-image:url(:/images/bin/images/backgroundWhite.png);}");
  cancelButton = place<QPushButton>(footer, "cancelButton", 144, 15, 212, 35);
  cancelButton->setText(tr("Cancel"));
  cancelButton->setFlat(true);
  cancelButton->setFont(normal);
  cancelButton->setStyleSheet(buttonSheet("cancelButton", "buttonWidth212.png"));
  cancelButton->installEventFilter(this);
  QMetaObject::connectSlotsByName(this);

  hideRows();
}

void UiSettingListForm::hideRows() {
  for (QFrame *row : rows)
    row->hide();
}

void UiSettingListForm::onSendScanDevice(QString name, QString mac) {
  if (scannedMacs.contains(mac))
    return;
  scannedNames.prepend(name);
  scannedMacs.prepend(mac);
  const int shown = qMin<int>(scannedNames.size(), kRows);
  for (int j = 0; j < shown; ++j)
    rowLabels[j]->setText(scannedNames[j]);
  hideRows();
  // Only the height: the width follows the scroll area's, whatever it was
  // when the first device came.
  // The rows' own height: a large screen has enlarged them.
  contents->setFixedHeight(rows[0]->minimumHeight() * scannedNames.size());
  for (int j = 0; j < shown; ++j)
    rows[j]->show();
}

void UiSettingListForm::onClearBtDeviceList() {
  scannedNames.clear();
  scannedMacs.clear();
  hideRows();
}

void UiSettingListForm::on_cancelButton_clicked() { emit switchToUnpairedStatus(); }
void UiSettingListForm::on_cancelButton_pressed() {
  cancelButton->setStyleSheet(buttonSheet("cancelButton", "buttonWidth212-dn.png"));
}
void UiSettingListForm::on_cancelButton_released() {
  cancelButton->setStyleSheet(buttonSheet("cancelButton", "buttonWidth212.png"));
}

bool UiSettingListForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched->inherits("QPushButton"))
    followCursorUnlessWaiting(event);
  return QWidget::eventFilter(watched, event);
}
