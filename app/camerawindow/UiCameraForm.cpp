#include "UiCameraForm.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include "GLWidget.h"
#include "PageSupport.h"

namespace {

using pagesupport::place;

QVBoxLayout *tightColumn(QWidget *owner, const char *name) {
  auto *layout = new QVBoxLayout(owner);
  layout->setObjectName(QLatin1String(name));
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

// Each area's style sheet, set once, holds every background the area
// shows, chosen by a property. A new style sheet on an area would re-polish
// every page below it: up to seconds of the GUI thread on a loaded machine,
// with the streams' pictures waiting.
const char *const kSettingAreaSheet =
    "QWidget#widgetSetting[background=\"white\"]{background-color:rgb(255,255,255);}"
    "QWidget#widgetSetting[background=\"rcOpen\"]{border-image:url(:/images/bin/images/rcOpenBackground.png);}"
    "QWidget#widgetSetting[background=\"rcClose\"]{border-image:url(:/images/bin/images/rcCloseBackground.png);}"
    "QWidget#widgetSetting[background=\"rcOpenDown\"]"
    "{border-image:url(:/images/bin/images/rcOpenBackground-dn.png);}"
    "QWidget#widgetSetting[background=\"rcCloseDown\"]"
    "{border-image:url(:/images/bin/images/rcCloseBackground-dn.png);}";
const char *const kToolbarAreaSheet =
    "QWidget#widgetToolbar[strip=\"blue\"]{background-color: rgb(62, 206, 249);}"
    "QWidget#widgetToolbar[strip=\"PTZ\"]"
    "{background-color:rgb(255,255,255);border-image:url(:/ToolBar/bin/images/ToolBar/ordinary/PTZ_bar.png);}"
    "QWidget#widgetToolbar[strip=\"Settings\"]"
    "{background-color:rgb(255,255,255);border-image:url(:/ToolBar/bin/images/ToolBar/ordinary/Settings_bar.png);}"
    "QWidget#widgetToolbar[strip=\"Diagnostic Utility\"]{background-color:rgb(255,255,255);"
    "border-image:url(:/ToolBar/bin/images/ToolBar/ordinary/Diagnostic Utility_bar.png);}";

// Shows another of an area's backgrounds: the area alone is styled again.
void showBackground(QWidget *area, const char *property, const char *value) {
  const QString wanted = QLatin1String(value);
  if (area->property(property).toString() == wanted)
    return;
  area->setProperty(property, wanted);
  area->style()->unpolish(area);
  area->style()->polish(area);
  area->update();
}

QPushButton *flatButton(QWidget *parent, const char *name, int x, int y, int width, int height,
                        const char *style) {
  auto *button = place<QPushButton>(parent, name, x, y, width, height);
  button->setStyleSheet(QLatin1String(style));
  button->setFlat(true);
  return button;
}

} // namespace

void UiCameraForm::setupUi(QWidget *window) {
  window->setObjectName(QStringLiteral("UiCamera"));
  window->resize(500, 720);
  window->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  verticalLayout = tightColumn(window, "verticalLayout");

  widgetHeader = new QWidget(window);
  widgetHeader->setObjectName(QStringLiteral("widgetHeader"));
  widgetHeader->setMinimumSize(500, 40);
  widgetHeader->setStyleSheet(QStringLiteral("QWidget#widgetHeader{background-color:rgb(255,255,255);}"));
  logoLabel = place<QLabel>(widgetHeader, "logoLabel", 15, 10, 64, 20);
  logoLabel->setStyleSheet(QStringLiteral("QLabel#logoLabel{border-image:url(:/images/bin/images/logo.png)}"));
  cameraButton = flatButton(widgetHeader, "cameraButton", 424, 5, 30, 30,
                            "QPushButton#cameraButton{border-image:url(:/images/bin/images/cameraOpen.png);}");
  comboDevice = place<QComboBox>(widgetHeader, "comboDevice", 98, 7, 140, 26);
  comboDevice->setFocusPolicy(Qt::ClickFocus);
  questionButton = flatButton(widgetHeader, "questionButton", 471, 14, 13, 13,
                              "QPushButton#questionButton{border-image:url(:/images/bin/images/qa.png);}"
                              "QPushButton#questionButton:pressed{border-image:url(:/images/bin/images/qa-dn.png);}");
  verticalLayout->addWidget(widgetHeader);

  widgetLive = new GLWidget(window);
  widgetLive->setObjectName(QStringLiteral("widgetLive"));
  widgetLive->setFixedSize(500, 280);
  labelNoVideoText = place<QLabel>(widgetLive, "labelNoVideoText", 186, 98, 300, 41);
  QFont bold(QStringLiteral("Arial"), 16);
  bold.setBold(true);
  labelNoVideoText->setFont(bold);
  labelNoVideoText->setStyleSheet(QStringLiteral(
      "QWidget#labelNoVideoText{background-color: rgb(0, 0, 0); color : white; font-size: 16pt;}"));
  labelNoVideo = place<QLabel>(widgetLive, "labelNoVideo", 95, 91, 84, 47);
  labelNoVideo->setStyleSheet(QStringLiteral(
      "QLabel{border-image:url(:/images/bin/images/noVideo.png)} QLabel{background-color: rgb(0, 0, 0);}"));
  labelMessage = place<QLabel>(widgetLive, "labelMessage", 92, 160, 400, 50);
  labelMessage->setFont(QFont(QStringLiteral("Arial"), 11));
  labelMessage->setStyleSheet(QStringLiteral("QLabel{color: white; background-color: rgb(0, 0, 0);}"));
  fullScreenButton = flatButton(widgetLive, "fullScreenButton", 430, 224, 46, 37,
                                "QPushButton#fullScreenButton{border-image:url(:/images/bin/images/enterFullScreen.png);}");
  verticalLayout->addWidget(widgetLive);

  widgetToolbar = new QWidget(window);
  widgetToolbar->setObjectName(QStringLiteral("widgetToolbar"));
  widgetToolbar->setFixedSize(500, 62);
  widgetToolbar->setStyleSheet(QLatin1String(kToolbarAreaSheet));
  widgetToolbarLayout = tightColumn(widgetToolbar, "widgetToolbarLayout");
  verticalLayout->addWidget(widgetToolbar);

  widgetSetting = new QWidget(window);
  widgetSetting->setObjectName(QStringLiteral("widgetSetting"));
  widgetSetting->setFixedSize(500, 338);
  widgetSetting->setProperty("background", QStringLiteral("white"));
  widgetSetting->setStyleSheet(QLatin1String(kSettingAreaSheet));
  widgetSettingLayout = tightColumn(widgetSetting, "widgetSettingLayout");
  verticalLayout->addWidget(widgetSetting);

  verticalLayout->addItem(new QSpacerItem(20, 147, QSizePolicy::Minimum, QSizePolicy::Expanding));

  QMetaObject::connectSlotsByName(window);
}

void UiCameraForm::showSettingBackground(const char *background) {
  showBackground(widgetSetting, "background", background);
}

void UiCameraForm::showToolbarStrip(const char *strip) { showBackground(widgetToolbar, "strip", strip ? strip : "blue"); }
