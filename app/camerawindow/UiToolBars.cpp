#include "UiToolBars.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {

QPushButton *addButton(QWidget *bar, const char *objectName) {
  auto *button = new QPushButton(bar);
  button->setObjectName(QLatin1String(objectName));
  button->setFlat(true);
  bar->layout()->addWidget(button);
  return button;
}

} // namespace

UiOrdinaryToolBar::UiOrdinaryToolBar(QWidget *parent) : QWidget(parent) {
  new QHBoxLayout(this);
  ptz = addButton(this, "ptzButton");
  settings = addButton(this, "settingsButton");
  diagnosis = addButton(this, "diagnosisButton");
}

UiTestToolBar::UiTestToolBar(QWidget *parent) : QWidget(parent) {
  new QHBoxLayout(this);
  connect(addButton(this, "settingsButton"), &QPushButton::clicked, this, &UiTestToolBar::switchToSettings);
  connect(addButton(this, "ptzButton"), &QPushButton::clicked, this, &UiTestToolBar::switchToPtz);
  connect(addButton(this, "abortButton"), &QPushButton::clicked, this, &UiTestToolBar::abortDiagnostic);
}
