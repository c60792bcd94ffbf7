#include "UiMsgForm.h"

#include <QHBoxLayout>
#include <QLabel>

UiMsgForm::UiMsgForm(QWidget *parent) : QWidget(parent), label(new QLabel(this)) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
}

void UiMsgForm::setMessage(const QString &text) { label->setText(text); }

QString UiMsgForm::message() const { return label->text(); }
