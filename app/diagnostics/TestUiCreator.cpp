#include "TestUiCreator.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace TestUiCreator {

namespace {

QLabel *label(const QString &title, QWidget *parent, int pointSize, bool bold) {
  auto *widget = new QLabel(title, parent);
  QFont font = widget->font();
  font.setPointSize(pointSize);
  font.setBold(bold);
  widget->setFont(font);
  widget->setAlignment(Qt::AlignCenter);
  return widget;
}

} // namespace

QLabel *createLabelWithTitle(const QString &title, QWidget *parent) { return label(title, parent, 18, true); }

QLabel *createContentLabelWithTitle(const QString &title, QWidget *parent) {
  QLabel *widget = label(title, parent, 14, false);
  widget->setWordWrap(true);
  return widget;
}

QPushButton *createButtonWithTitle(const QString &title, QWidget *parent) {
  auto *button = new QPushButton(title, parent);
  // At least 100 x 50, and never narrower than its title: a row of them
  // scrolls rather than cutting their texts.
  button->setMinimumSize(button->sizeHint().expandedTo(QSize(100, 50)));
  return button;
}

QFrame *createBoxWithColor(const QColor &color, QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(2);
  line->setStyleSheet(QStringLiteral("background-color: %1;").arg(color.name()));
  return line;
}

} // namespace TestUiCreator
