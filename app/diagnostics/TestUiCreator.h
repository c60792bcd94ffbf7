#pragma once

#include <QColor>
#include <QString>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The controls of the developer windows, made alike.
namespace TestUiCreator {
// Bold 18-point centred title.
QLabel *createLabelWithTitle(const QString &title, QWidget *parent);
// 14-point centred text that wraps.
QLabel *createContentLabelWithTitle(const QString &title, QWidget *parent);
QPushButton *createButtonWithTitle(const QString &title, QWidget *parent);
// A horizontal separator line in the colour.
QFrame *createBoxWithColor(const QColor &color, QWidget *parent);
} // namespace TestUiCreator
