#include "VuriACDebugPanel.h"

#include "ProcessRunner.h"
#include "TestUiCreator.h"
#include "VuriACDebugRunner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr long kDefaultQr = 5;
constexpr long kDefaultZud = 1;
constexpr long kDefaultPan = 10;
constexpr long kDefaultTilt = 0;
constexpr long kDefaultZoom = 10;
constexpr int kReadBackDelayMs = 500;
const char kFirstLine[] = "VuriACApp debug output";

struct HelpItem {
  enum Kind { Title, Step, Button, Paragraph, Emphasis } kind;
  const char *first;
  const char *second;
};

const HelpItem kHelp[] = {
    {HelpItem::Title, "建議流程：JV 內測雙鏡頭/多鏡頭", nullptr},
    {HelpItem::Step, "1. Run Full All",
     "透過 JV 啟動 VuriACApp，取得 camera list，檢查所有 MJPEG stream port，接著呼叫 startac&camidx=all，最後 poll app status。"},
    {HelpItem::Step, "2. Open Stream", "開啟 VuriACApp UI：http://127.0.0.1:36690/VuriAC/VuriAC.html。"},
    {HelpItem::Step, "3. Poll App", "查看 VuriACApp 整體狀態，例如 PROCESSING、CameraCount，以及各 camera 是否 RUNNING。"},
    {HelpItem::Step, "4. Get Result All",
     "查看所有 camera 的 AC result；若 Result=false 且 ERROR_NOT_COMPLETED，通常代表偵測尚未完成或 QR 條件不足。"},
    {HelpItem::Step, "5. Close VuriACApp", "測試結束後關閉 VuriACApp，避免 36690/36691/36692 port 被佔用。"},
    {HelpItem::Title, "單鏡頭排查流程", nullptr},
    {HelpItem::Paragraph, "Zud 欄位輸入 camera index，例如 1 或 2。依序使用 Run Full Check、Poll Status、Get Result、Collect Logs。",
     nullptr},
    {HelpItem::Title, "按鈕功能", nullptr},
    {HelpItem::Button, "Run Full Check", "測指定 Zud 的完整流程：startacapp、getcameralist、stream smoke、startac、status/log。"},
    {HelpItem::Button, "Run Full All", "測所有 camera 的完整流程，包含多個 MJPEG port 與 camidx=all。"},
    {HelpItem::Button, "Open Stream", "開啟 VuriACApp HTML UI，不是 raw MJPEG stream。"},
    {HelpItem::Button, "Close VuriACApp", "呼叫 closeapp，結束 VuriACApp 與相關 stream server。"},
    {HelpItem::Button, "Clear", "清空 debug panel 上的輸出文字。"},
    {HelpItem::Button, "Start AC", "只呼叫指定 camidx 的 startac，適合接續手動 Poll Status。"},
    {HelpItem::Button, "Start AC All", "呼叫 startac&camidx=all，適合測雙鏡頭/多鏡頭 detect。"},
    {HelpItem::Button, "Set PTZ Ratio", "將 PTZ Pan / Tilt / Zoom0.1x 欄位送到 VuriACApp debugsetptzratio；framing 固定為 1。"},
    {HelpItem::Button, "Read PTZ",
     "呼叫 VuriACApp debuggetptz，讀回目前 camera 的 pan / tilt / zoom；Set PTZ Ratio 成功後也會自動延遲讀一次。"},
    {HelpItem::Button, "Poll Status", "查指定 camera 的 getacstatus。"},
    {HelpItem::Button, "Poll App", "查整體 getappstatus，比較適合多鏡頭流程。"},
    {HelpItem::Button, "Get Result", "查指定 camera 的 getacresult。"},
    {HelpItem::Button, "Get Result All", "查 camidx=all 的 getacresult。"},
    {HelpItem::Button, "Collect Logs", "抓最近 5 分鐘 VuriACApp 相關 log，方便和檔案 log 交叉比對。"},
    {HelpItem::Title, "常見判讀", nullptr},
    {HelpItem::Paragraph, "STREAM_OK 代表 stream port 有收到 JPEG frame；它只代表影像管線可用，不代表 AC 偵測已完成。", nullptr},
    {HelpItem::Paragraph, "AppStatus=PROCESSING 且各 camera CameraStatus=RUNNING，代表 VuriACApp 已進入偵測流程。", nullptr},
    {HelpItem::Emphasis, "若某台 camera PTZ_SET ok=true 但 readback 位置一直不變，通常是該設備沒有實際接受 fine_tune/PTZ command。",
     nullptr},
};

QString html(const char *text) { return QString::fromUtf8(text).toHtmlEscaped(); }

} // namespace

VuriACDebugPanel::VuriACDebugPanel(quint16 appPort, quint16 servicePort, QObject *parent)
    : QObject(parent), appPort(appPort), servicePort(servicePort) {}

long VuriACDebugPanel::tovoacDebugIntegerFromField(const QString &text, long defaultValue) {
  bool ok = false;
  const long value = text.trimmed().toLong(&ok);
  return ok && value >= 1 ? value : defaultValue;
}

long VuriACDebugPanel::tovoacDebugSignedFromField(const QString &text, long defaultValue) {
  bool ok = false;
  const long value = text.trimmed().toLong(&ok);
  return ok ? value : defaultValue;
}

void VuriACDebugPanel::addSection(QVBoxLayout *column, QWidget *content) {
  column->addWidget(TestUiCreator::createLabelWithTitle(QStringLiteral("VuriACApp Debug"), content));
  const auto row = [column] {
    auto *r = new QHBoxLayout;
    r->setSpacing(8);
    r->setContentsMargins(20, 0, 0, 0);
    column->addLayout(r);
    return r;
  };
  const auto field = [content](const QString &value, int width) {
    auto *edit = new QLineEdit(value, content);
    edit->setPlaceholderText(value);
    edit->setFixedWidth(width);
    return edit;
  };
  const auto label = [content](const QString &text) { return TestUiCreator::createContentLabelWithTitle(text, content); };
  const auto button = [this, content](QHBoxLayout *r, const QString &title, void (VuriACDebugPanel::*action)()) {
    QPushButton *b = TestUiCreator::createButtonWithTitle(title, content);
    connect(b, &QPushButton::clicked, this, action);
    r->addWidget(b);
  };

  QHBoxLayout *help = row();
  button(help, QStringLiteral("Help / 操作說明"), &VuriACDebugPanel::tovoacShowHelp);
  help->addStretch();

  QHBoxLayout *fields = row();
  tovoacDebugQrField = field(QStringLiteral("5"), 48);
  tovoacDebugCameraField = field(QStringLiteral("1"), 48);
  fields->addWidget(label(QStringLiteral("QR")));
  fields->addWidget(tovoacDebugQrField);
  fields->addWidget(label(QStringLiteral("Zud")));
  fields->addWidget(tovoacDebugCameraField);
  fields->addStretch();

  QHBoxLayout *ptz = row();
  tovoacDebugPtzPanField = field(QStringLiteral("10"), 56);
  tovoacDebugPtzTiltField = field(QStringLiteral("0"), 56);
  tovoacDebugPtzZoomField = field(QStringLiteral("10"), 56);
  ptz->addWidget(label(QStringLiteral("PTZ Pan")));
  ptz->addWidget(tovoacDebugPtzPanField);
  ptz->addWidget(label(QStringLiteral("Tilt")));
  ptz->addWidget(tovoacDebugPtzTiltField);
  ptz->addWidget(label(QStringLiteral("Zoom0.1x")));
  ptz->addWidget(tovoacDebugPtzZoomField);
  button(ptz, QStringLiteral("Set PTZ Ratio"), &VuriACDebugPanel::tovoacSetPTZRatio);
  button(ptz, QStringLiteral("Read PTZ"), &VuriACDebugPanel::tovoacReadPTZ);
  ptz->addStretch();

  QHBoxLayout *runs = row();
  button(runs, QStringLiteral("Run Full Check"), &VuriACDebugPanel::tovoacRunFullCheck);
  button(runs, QStringLiteral("Run Full All"), &VuriACDebugPanel::tovoacRunFullCheckAll);
  button(runs, QStringLiteral("Open Stream"), &VuriACDebugPanel::tovoacOpenStream);
  button(runs, QStringLiteral("Close VuriACApp"), &VuriACDebugPanel::tovoacCloseApp);
  button(runs, QStringLiteral("Clear"), &VuriACDebugPanel::tovoacClearLog);
  runs->addStretch();

  QHBoxLayout *ac = row();
  button(ac, QStringLiteral("Start AC"), &VuriACDebugPanel::tovoacStartAC);
  button(ac, QStringLiteral("Start AC All"), &VuriACDebugPanel::tovoacStartACAll);
  button(ac, QStringLiteral("Poll Status"), &VuriACDebugPanel::tovoacPollStatus);
  button(ac, QStringLiteral("Poll App"), &VuriACDebugPanel::tovoacPollAppStatus);
  button(ac, QStringLiteral("Get Result"), &VuriACDebugPanel::tovoacGetResult);
  button(ac, QStringLiteral("Get Result All"), &VuriACDebugPanel::tovoacGetResultAll);
  button(ac, QStringLiteral("Collect Logs"), &VuriACDebugPanel::tovoacCollectLogs);
  ac->addStretch();

  tovoacDebugTextView = new QTextEdit(content);
  tovoacDebugTextView->setReadOnly(true);
  tovoacDebugTextView->setFixedHeight(260);
  tovoacDebugTextView->setMinimumWidth(760);
  tovoacDebugTextView->setStyleSheet(QStringLiteral("QTextEdit { background: #3a3a3a; color: white; }"));
  tovoacDebugTextView->setPlainText(QLatin1String(kFirstLine) + QLatin1Char('\n'));
  QHBoxLayout *output = row();
  output->addWidget(tovoacDebugTextView);
  column->addWidget(TestUiCreator::createBoxWithColor(Qt::darkGray, content));

  // Made after the rows, so that its lines reach the output from the start.
  tovoacDebugRunner = new VuriACDebugRunner(appPort, servicePort, this);
  QPointer<VuriACDebugPanel> self(this);
  tovoacDebugRunner->logHandler = [self](const QString &line) {
    if (self)
      self->tovoacAppendLog(line);
  };
}

QString VuriACDebugPanel::outputText() const { return tovoacDebugTextView ? tovoacDebugTextView->toPlainText() : QString(); }

void VuriACDebugPanel::tovoacAppendLog(const QString &line) {
  if (!tovoacDebugTextView || line.isEmpty())
    return;
  // The service colours its log for a terminal; the view shows plain text.
  static const QRegularExpression terminalCodes(QStringLiteral("\x1b\\[[0-9;?]*[ -/]*[@-~]"));
  QString text = tovoacDebugTextView->toPlainText();
  text += QStringLiteral("[%1] %2\n").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                                          QString(line).remove(terminalCodes));
  tovoacDebugTextView->setPlainText(text);
  QScrollBar *bar = tovoacDebugTextView->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void VuriACDebugPanel::tovoacAppendCompletion(bool ok, const QString &summary) {
  tovoacAppendLog(QStringLiteral("%1 %2").arg(ok ? QStringLiteral("OK") : QStringLiteral("FAIL"), summary));
}

long VuriACDebugPanel::zud() const {
  return tovoacDebugIntegerFromField(tovoacDebugCameraField ? tovoacDebugCameraField->text() : QString(), kDefaultZud);
}

#define TOVOAC_DONE [self = QPointer<VuriACDebugPanel>(this)](bool ok, const QString &summary) { \
    if (self) self->tovoacAppendCompletion(ok, summary); }

void VuriACDebugPanel::tovoacRunFullCheck() {
  const long qr = tovoacDebugIntegerFromField(tovoacDebugQrField->text(), kDefaultQr);
  const long camera = zud();
  tovoacAppendLog(QStringLiteral("Run Full Check qr=%1 zud=%2").arg(qr).arg(camera));
  tovoacDebugRunner->runFullCheck(int(qr), QString::number(camera), TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacRunFullCheckAll() {
  const long qr = tovoacDebugIntegerFromField(tovoacDebugQrField->text(), kDefaultQr);
  tovoacAppendLog(QStringLiteral("Run Full Check All qr=%1").arg(qr));
  tovoacDebugRunner->runFullCheck(int(qr), QStringLiteral("all"), TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacOpenStream() {
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/VuriAC/VuriAC.html").arg(servicePort));
  tovoacAppendLog(QStringLiteral("Open Stream %1").arg(url.toString()));
  if (!url.isValid()) {
    tovoacAppendLog(QStringLiteral("Invalid stream URL."));
    return;
  }
  vuri::sys::startDetached(vuri::sys::desktopOpener(), {url.toString()});
}

void VuriACDebugPanel::tovoacCloseApp() {
  tovoacAppendLog(QStringLiteral("Close VuriACApp"));
  tovoacDebugRunner->closeApp(TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacClearLog() {
  if (tovoacDebugTextView)
    tovoacDebugTextView->clear();
}

void VuriACDebugPanel::tovoacStartAC() {
  const long camera = zud();
  tovoacAppendLog(QStringLiteral("Start AC zud=%1").arg(camera));
  tovoacDebugRunner->startACWithCameraTarget(QString::number(camera), TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacStartACAll() {
  tovoacAppendLog(QStringLiteral("Start AC all"));
  tovoacDebugRunner->startACWithCameraTarget(QStringLiteral("all"), TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacSetPTZRatio() {
  const long camera = zud();
  // Negative pan and tilt are real positions; only text that is not a
  // number takes the default. A zoom below 1 would be no zoom at all.
  const long pan = tovoacDebugSignedFromField(tovoacDebugPtzPanField->text(), kDefaultPan);
  const long tilt = tovoacDebugSignedFromField(tovoacDebugPtzTiltField->text(), kDefaultTilt);
  const long zoom = tovoacDebugIntegerFromField(tovoacDebugPtzZoomField->text(), kDefaultZoom);
  tovoacAppendLog(QStringLiteral("Set PTZ Ratio zud=%1 pan=%2 tilt=%3 zoom0.1x=%4 framing=1")
                      .arg(camera)
                      .arg(pan)
                      .arg(tilt)
                      .arg(zoom));
  QPointer<VuriACDebugPanel> self(this);
  tovoacDebugRunner->setPTZRatio(int(camera), int(pan), int(tilt), int(zoom), [self, camera](bool ok, const QString &summary) {
    if (!self)
      return;
    self->tovoacAppendCompletion(ok, summary);
    if (!ok)
      return;
    QTimer::singleShot(kReadBackDelayMs, self, [self, camera] {
      if (!self)
        return;
      self->tovoacAppendLog(QStringLiteral("Auto Read PTZ zud=%1 after set").arg(camera));
      self->tovoacDebugRunner->getPTZ(int(camera), [self](bool readOk, const QString &readSummary) {
        if (self)
          self->tovoacAppendCompletion(readOk, readSummary);
      });
    });
  });
}

void VuriACDebugPanel::tovoacReadPTZ() {
  const long camera = zud();
  tovoacAppendLog(QStringLiteral("Read PTZ zud=%1").arg(camera));
  tovoacDebugRunner->getPTZ(int(camera), TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacPollStatus() {
  const long camera = zud();
  tovoacAppendLog(QStringLiteral("Poll Status zud=%1").arg(camera));
  tovoacDebugRunner->getACStatusWithCameraTarget(QString::number(camera), TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacPollAppStatus() {
  tovoacAppendLog(QStringLiteral("Poll App Status"));
  tovoacDebugRunner->getAppStatus(TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacGetResult() {
  const long camera = zud();
  tovoacAppendLog(QStringLiteral("Get Result zud=%1").arg(camera));
  tovoacDebugRunner->getACResultWithCameraTarget(QString::number(camera), TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacGetResultAll() {
  tovoacAppendLog(QStringLiteral("Get Result all"));
  tovoacDebugRunner->getACResultWithCameraTarget(QStringLiteral("all"), TOVOAC_DONE);
}

void VuriACDebugPanel::tovoacCollectLogs() {
  tovoacAppendLog(QStringLiteral("Collect Logs"));
  tovoacDebugRunner->collectRecentLogsWithMinutes(5, TOVOAC_DONE);
}

#undef TOVOAC_DONE

QString VuriACDebugPanel::helpText() {
  QString text;
  bool first = true;
  for (const HelpItem &item : kHelp) {
    switch (item.kind) {
    case HelpItem::Title:
      text += QStringLiteral("%1<span style=\"font-size:15pt; font-weight:bold; color:#0a84ff\">%2</span><br>")
                  .arg(first ? QString() : QStringLiteral("<br>"), html(item.first));
      break;
    case HelpItem::Step:
      text += QStringLiteral("<b style=\"font-size:13pt\">%1</b><br>&nbsp;&nbsp;&nbsp;&nbsp;<span style=\"color:gray\">%2</span><br>")
                  .arg(html(item.first), html(item.second));
      break;
    case HelpItem::Button:
      text += QStringLiteral("<code style=\"font-weight:600; color:#ff9f0a\">%1</code>&nbsp;&nbsp;<span style=\"color:gray\">%2</span><br>")
                  .arg(html(item.first), html(item.second));
      break;
    case HelpItem::Paragraph:
      text += QStringLiteral("<span style=\"color:gray\">%1</span><br>").arg(html(item.first));
      break;
    case HelpItem::Emphasis:
      text += QStringLiteral("<b style=\"color:#ff3b30\">%1</b><br>").arg(html(item.first));
      break;
    }
    first = false;
  }
  return text;
}

void VuriACDebugPanel::tovoacShowHelp() {
  if (!tovoacDebugHelpWindow) {
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(QStringLiteral("VuriACApp Debug 操作說明"));
    window->resize(720, 560);
    auto *view = new QTextEdit(window);
    view->setReadOnly(true);
    view->document()->setDocumentMargin(15);
    view->setHtml(helpText());
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    tovoacDebugHelpWindow = window;
    connect(this, &QObject::destroyed, window, &QObject::deleteLater);
  }
  tovoacDebugHelpWindow->show();
  tovoacDebugHelpWindow->raise();
  tovoacDebugHelpWindow->activateWindow();
}
