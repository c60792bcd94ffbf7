#include "UiToolBars.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "PageSupport.h"

// ---- BaseToolButton ------------------------------------------------------------

BaseToolButton::BaseToolButton(QWidget *parent) : QToolButton(parent) { QToolButton::setFixedSize(52, 39); }

void BaseToolButton::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  option.features &= ~QStyleOptionToolButton::HasMenu;
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

// ---- UiToolButton --------------------------------------------------------------

UiToolButton::UiToolButton(const QString &text, const QString &imageDir, const QString &imageName,
                           QWidget *parent)
    : QObject(parent), buttonText(text) {
  setObjectName(imageName);
  toolButton = new BaseToolButton(parent);
  toolButton->setPopupMode(QToolButton::InstantPopup);
  toolButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolButton->setStyleSheet(imageStyleSheet(imageDir, imageName));
  action = new QAction(toolButton);
  toolButton->addAction(action);
  toolButton->setDefaultAction(action);
  setFixedSize(52, 39);
  connect(toolButton, &QToolButton::clicked, this, &UiToolButton::buttonclicked);
  if (auto *bar = qobject_cast<UiToolBar *>(parent))
    connect(bar, &UiToolBar::sendChangeLanguage, this, &UiToolButton::changeLanguageEvent);
}

UiToolButton::~UiToolButton() {
  // The action is the button's child and goes with it.
  delete toolButton;
}

QString UiToolButton::imageStyleSheet(const QString &dir, const QString &name) {
  return QStringLiteral("QToolButton{border-image: url(%1/%2-up.png);}QToolButton:hover{border-image: "
                        "url(%1/%2-on.png);}QToolButton:checked{border-image: url(%1/%2-dw.png);}"
                        "QToolButton:disabled{border-image: url(%1/%2-un.png);}QToolButton:pressed{"
                        "border-image: url(%1/%2-dw.png);}")
      .arg(dir, name);
}

void UiToolButton::setImage(const QString &dir, const QString &name) {
  toolButton->setStyleSheet(imageStyleSheet(dir, name));
}

void UiToolButton::setFixedSize(int width, int height) {
  toolButton->setFixedSize(width < 1 ? 52 : width, height < 1 ? 39 : height);
}

void UiToolButton::setMenu(QMenu *menu) { toolButton->setMenu(menu); }

// ---- UiToolBar ------------------------------------------------------------------

UiToolBar::UiToolBar(QWidget *parent) : QToolBar(parent) {}
UiToolBar::UiToolBar(const QString &title, QWidget *parent) : QToolBar(title, parent) {}

void UiToolBar::addToolButton(UiToolButton *button) {
  button->toolButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addWidget(button->toolButton);
}

void UiToolBar::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) {
    emit sendChangeLanguage();
    return;
  }
  QWidget::changeEvent(event);
}

// ---- UiOrdinaryToolBar --------------------------------------------------------------

UiOrdinaryToolBar::UiOrdinaryToolBar(QWidget *) : UiToolBar(nullptr) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout()->setContentsMargins(0, 0, 0, 0);
  setStyleSheet(QStringLiteral("border: 0px;margin: 0px;"));
  const QString dir = QStringLiteral(":/ToolBar/bin/images/ToolBar/ordinary");
  auto make = [&](const char *text, const char *image, int width) {
    auto *button = new UiToolButton(QLatin1String(text), dir, QLatin1String(image), this);
    button->toolButton->setCheckable(true);
    button->setFixedSize(width, 50);
    return button;
  };
  spaceButtons[0] = make("Space", "ToolBarSpace", 40);
  ptzButton = make("Ptz", "PTZ", 80);
  spaceButtons[1] = make("Space", "ToolBarSpace", 78);
  settingsButton = make("Settings", "Settings", 80);
  spaceButtons[2] = make("Space", "ToolBarSpace", 78);
  diagnosisButton = make("Diagnosis", "Diagnostic Utility", 80);
  spaceButtons[3] = make("Space", "ToolBarSpace", 40);
  for (UiToolButton *button : {spaceButtons[0], ptzButton, spaceButtons[1], settingsButton, spaceButtons[2],
                               diagnosisButton, spaceButtons[3]})
    addToolButton(button);
}

UiOrdinaryToolBar::~UiOrdinaryToolBar() {
  for (UiToolButton *button : {spaceButtons[0], ptzButton, spaceButtons[1], settingsButton, spaceButtons[2],
                               diagnosisButton, spaceButtons[3]})
    delete button;
}

// ---- UiTestToolBar --------------------------------------------------------------------

namespace {

using pagesupport::place;

const char *const kAdvLabelStyle = "QLabel#toAdvLabel{color:rgb(33,33,33);}QLabel#toAdvLabel:hover{color:rgb(255,255,255);}";
const char *const kPtzLabelStyle = "QLabel#toPtzLabel{color:rgb(33,33,33);}QLabel#toPtzLabel:hover{color:rgb(255,255,255);}";
const char *const kBackLabelStyle = "QLabel#backLabel{color:rgb(33,33,33);}QLabel#backLabel:hover{color:rgb(255,255,255);}";
const char *const kAdvButtonStyle =
    "QPushButton#toAdvButton{border-image:url(:/ToolBar/bin/images/ToolBar/test/right-up.png);}"
    "QPushButton#toAdvButton:hover{border-image:url(:/ToolBar/bin/images/ToolBar/test/right-on.png);}";
const char *const kPtzButtonStyle =
    "QPushButton#toPtzButton{border-image:url(:/ToolBar/bin/images/ToolBar/test/left-up.png);}"
    "QPushButton#toPtzButton:hover{border-image:url(:/ToolBar/bin/images/ToolBar/test/left-on.png);}";
const char *const kBackButtonStyle =
    "QPushButton#backButton{border-image:url(:/ToolBar/bin/images/ToolBar/test/left-up.png);}"
    "QPushButton#backButton:hover{border-image:url(:/ToolBar/bin/images/ToolBar/test/left-on.png);}";

QPushButton *arrow(QWidget *bar, const char *name, int x, const char *style) {
  auto *button = place<QPushButton>(bar, name, x, 24, 9, 13);
  button->setFlat(true);
  button->setStyleSheet(QLatin1String(style));
  return button;
}

QLabel *label(QWidget *bar, const char *name, int x, const char *style) {
  auto *text = place<QLabel>(bar, name, x, 21, 301, 20);
  QFont font(QStringLiteral("Arial"), 12);
  font.setWeight(75);
  text->setFont(font);
  text->setStyleSheet(QLatin1String(style));
  return text;
}

} // namespace

UiTestToolBar::UiTestToolBar(QWidget *parent) : QWidget(parent) {
  if (objectName().isEmpty())
    setObjectName(QStringLiteral("UiTestToolBar"));
  resize(500, 62);
  setStyleSheet(QStringLiteral("QWidget#UiTestToolBar{background-color:rgb(62,206,249);}"));
  toAdvButton = arrow(this, "toAdvButton", 466, kAdvButtonStyle);
  toAdvLabel = label(this, "toAdvLabel", 157, kAdvLabelStyle);
  toAdvLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  toPtzButton = arrow(this, "toPtzButton", 25, kPtzButtonStyle);
  toPtzLabel = label(this, "toPtzLabel", 42, kPtzLabelStyle);
  backButton = arrow(this, "backButton", 25, kBackButtonStyle);
  backLabel = label(this, "backLabel", 42, kBackLabelStyle);
  setWindowTitle(tr("Form"));
  toAdvLabel->setText(tr("Advanced Control"));
  toPtzLabel->setText(tr("PTZ Control"));
  backLabel->setText(tr("Back"));
  QMetaObject::connectSlotsByName(this);

  toPtzLabel->hide();
  toPtzButton->hide();
  setMouseTracking(true);
  for (QWidget *widget : {static_cast<QWidget *>(toAdvButton), static_cast<QWidget *>(toAdvLabel),
                          static_cast<QWidget *>(toPtzButton), static_cast<QWidget *>(toPtzLabel),
                          static_cast<QWidget *>(backButton), static_cast<QWidget *>(backLabel)}) {
    widget->setAttribute(Qt::WA_Hover);
    widget->installEventFilter(this);
  }
}

void UiTestToolBar::on_toAdvButton_clicked() {
  toAdvLabel->hide();
  toAdvButton->hide();
  backLabel->hide();
  backButton->hide();
  toPtzLabel->show();
  toPtzButton->show();
  emit switchToSettings();
}

void UiTestToolBar::showPtzControls() {
  toAdvLabel->show();
  toAdvButton->show();
  backLabel->show();
  backButton->show();
  toPtzLabel->hide();
  toPtzButton->hide();
}

void UiTestToolBar::on_toPtzButton_clicked() {
  showPtzControls();
  emit switchToPtz();
}

void UiTestToolBar::on_backButton_clicked() { emit abortDiagnostic(); }

void UiTestToolBar::resetLabelStyles() {
  toPtzLabel->setStyleSheet(QLatin1String(kPtzLabelStyle));
  toAdvLabel->setStyleSheet(QLatin1String(kAdvLabelStyle));
  backLabel->setStyleSheet(QLatin1String(kBackLabelStyle));
}

void UiTestToolBar::onResetStyleSheet() { resetLabelStyles(); }

void UiTestToolBar::onSignalLanguage(int language) {
  if (language == 1)
    resetLabelStyles();
}

bool UiTestToolBar::eventFilter(QObject *watched, QEvent *event) {
  struct Pair {
    QPushButton *button;
    QLabel *label;
    const char *buttonStyle;
    const char *labelStyle;
    const char *buttonLit;
    const char *labelLit;
  };
  const Pair pairs[] = {
      {toAdvButton, toAdvLabel, kAdvButtonStyle, kAdvLabelStyle,
       "QPushButton#toAdvButton{border-image:url(:/ToolBar/bin/images/ToolBar/test/right-on.png);}",
       "QLabel#toAdvLabel{color:rgb(255,255,255);}"},
      {toPtzButton, toPtzLabel, kPtzButtonStyle, kPtzLabelStyle,
       "QPushButton#toPtzButton{border-image:url(:/ToolBar/bin/images/ToolBar/test/left-on.png);}",
       "QLabel#toPtzLabel{color:rgb(255,255,255);}"},
      {backButton, backLabel, kBackButtonStyle, kBackLabelStyle,
       "QPushButton#backButton{border-image:url(:/ToolBar/bin/images/ToolBar/test/left-on.png);}",
       "QLabel#backLabel{color:rgb(255,255,255);}"},
  };
  for (const Pair &pair : pairs) {
    const bool onButton = watched == pair.button;
    const bool onLabel = watched == pair.label;
    if (!onButton && !onLabel)
      continue;
    switch (event->type()) {
    case QEvent::HoverEnter:
      if (onButton)
        pair.label->setStyleSheet(QLatin1String(pair.labelLit));
      else
        pair.button->setStyleSheet(QLatin1String(pair.buttonLit));
      break;
    case QEvent::HoverLeave:
      if (onButton)
        pair.label->setStyleSheet(QLatin1String(pair.labelStyle));
      else
        pair.button->setStyleSheet(QLatin1String(pair.buttonStyle));
      break;
    case QEvent::MouseButtonPress:
      if (onLabel)
        pair.button->click();
      break;
    default:
      break;
    }
    break;
  }
  return QWidget::eventFilter(watched, event);
}
