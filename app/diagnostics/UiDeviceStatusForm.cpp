#include "UiDeviceStatusForm.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QVBoxLayout>

namespace {

// Without the background picture the strip is as large as its drawing gets
// with four speakerphones and four microphones.
const QSize kDefaultSize(1920, 800);

bool isCamera(const QString &name) { return name.contains(QLatin1String("RH")) || name.contains(QLatin1String("KD")); }
bool isVideoBar(const QString &name) { return name.contains(QLatin1String("TL")); }
bool isWideBar(const QString &name) {
  return name.contains(QLatin1String("TL46 Pro")) || name.contains(QLatin1String("TL47")) ||
         name.contains(QLatin1String("TL49")) || name.contains(QLatin1String("TL26"));
}
bool isSquareMicBar(const QString &name) {
  return name.contains(QLatin1String("TL21")) || name.contains(QLatin1String("TL23")) ||
         (name.contains(QLatin1String("TL46")) && !name.contains(QLatin1String("TL46 Pro")));
}
bool isSpeakerphone(const QString &name) { return name.contains(QLatin1String("ZIVU")); }

// A folder of this user only, so no other account can plant the file.
QString privateFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty())
    folder = QDir::tempPath() + QStringLiteral("/razoza-status");
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return folder;
}

} // namespace

UiDeviceStatusForm::UiDeviceStatusForm(QWidget *parent) : QWidget(parent) {
  initDiagnosticPictures();
  if (objectName().isEmpty())
    setObjectName(QStringLiteral("UiDeviceStatusForm"));
  resize(640, 30);
  setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  setStyleSheet(QStringLiteral("/*QWidget{background-image:url(:/images/bin/images/deviceStatusbk.png)}*/"));
  verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(0, 0, 0, 0);
  devFrame = new QFrame(this);
  devFrame->setObjectName(QStringLiteral("devFrame"));
  devFrame->setFrameShape(QFrame::StyledPanel);
  devFrame->setFrameShadow(QFrame::Raised);
  devFrame->setLineWidth(0);
  verticalLayout->addWidget(devFrame);
  setWindowTitle(tr("Form"));

  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  devFrame->setStyleSheet(QStringLiteral("QWidget{background-color: rgb(16, 16, 16); }"));
  const QPixmap background(QStringLiteral(":/images/bin/images/deviceStatusbk.png"));
  setFixedSize(background.isNull() ? kDefaultSize : background.size());
  devFrame->installEventFilter(this);
}

QLabel *UiDeviceStatusForm::addIcon(int x, int y, const QString &style, const QString &image) {
  auto *label = new QLabel(devFrame);
  label->setGeometry(x, y, 160, 160);
  label->setStyleSheet(style);
  icons << image;
  return label;
}

QString UiDeviceStatusForm::getDeviceStatusSvg(const DeviceStatusInfo &info) {
  qDebug() << "image.size()" << size();
  const QString name = info.deviceName;
  QString iconName = name.section(QLatin1Char('('), 0, 0);
  iconName.remove(QLatin1Char(' '));
  const QString productStyle =
      QStringLiteral("QWidget{border-image:url(:/images/bin/images/product/ID_%1.svg);}").arg(iconName);
  statusInfo = info;
  icons.clear();

  if (isCamera(name))
    productLabel = addIcon(193, 326, productStyle, QStringLiteral("ID_") + iconName);
  else if (isVideoBar(name))
    productLabel = addIcon(468, 326, productStyle, QStringLiteral("ID_") + iconName);

  int x = isWideBar(name) ? 743 : 468;
  for (int i = 0; i < info.speakerphoneSlots; ++i, x += 275) {
    const QString image = i < info.speakerphoneCount ? QStringLiteral("ID_SPEAKER") : QStringLiteral("ID_SPEAKER_un");
    addIcon(x, 326, QStringLiteral("border-image:url(:/images/bin/images/product/%1.svg);").arg(image), image);
  }
  x = 743;
  const QString mic = isSquareMicBar(name) ? QStringLiteral("ID_SQAURE_MIC") : QStringLiteral("ID_MIC");
  for (int i = 0; i < info.microphoneSlots; ++i, x += 275) {
    const QString image = i < info.microphoneCount ? mic : mic + QStringLiteral("_un");
    addIcon(x, 609, QStringLiteral("border-image:url(:/images/bin/images/product/%1.svg);").arg(image), image);
  }

  const QString path = privateFolder() + QStringLiteral("/device.svg");
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return QString();
  {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(size());
    svg.setViewBox(rect());
    svg.setTitle(name);
    // The icons by their image names, for readers of the file.
    svg.setDescription(icons.join(QLatin1Char(' ')));
    render(&svg, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
  if (!file.commit())
    return QString();
  return path;
}

bool UiDeviceStatusForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == devFrame && event->type() == QEvent::Paint)
    paintLines();
  return QWidget::eventFilter(watched, event);
}

void UiDeviceStatusForm::paintLines() {
  QPainter painter(devFrame);
  const auto pen = [](bool connected) {
    return QPen(connected ? QColor(Qt::white) : QColor(40, 40, 40), 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  };
  const QString name = statusInfo.deviceName;
  const int x0 = isWideBar(name) ? 743 : 468;
  for (int i = 0; i < statusInfo.speakerphoneSlots; ++i) {
    const int x = x0 + 275 * i;
    if (i == 0 && (isVideoBar(name) || isSpeakerphone(name)) && !isWideBar(name))
      continue;
    painter.setPen(pen(i < statusInfo.speakerphoneCount));
    painter.drawLine(x - 115, 404, x, 404);
  }
  if (statusInfo.microphoneSlots > 0) {
    painter.setPen(pen(statusInfo.microphoneCount >= 1));
    painter.drawLine(546, 486, 546, 690);
    painter.drawLine(546, 690, 743, 690);
    for (int i = 1; i < statusInfo.microphoneSlots; ++i) {
      const int x = 1018 + 275 * (i - 1);
      painter.setPen(pen(i < statusInfo.microphoneCount));
      painter.drawLine(x - 115, 690, x, 690);
    }
  }
}
