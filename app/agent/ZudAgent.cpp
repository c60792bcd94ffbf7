// The command path to the application core: construction, sending with the
// busy filter and time-outs, and the receiving side with its notices.
#include "ZudAgent.h"

#include <QPointer>

#include "VirtualZudSettings.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QFile>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "AgentConfig.h"

namespace {

ZudAgent *theInstance = nullptr;

// Commands whose reply a caller may wait for (112 included).
bool isStoredReply(int cmd) {
  static const QSet<int> stored = [] {
    QSet<int> set;
    const int singles[] = {3,   4,   5,   7,   9,   104, 111, 112, 200, 201, 300, 301, 400, 403,
                           500, 502, 504, 506, 508, 600, 604, 608, 619, 621, 622, 624, 626, 701,
                           703, 704, 900, 904, 905, 907};
    for (int c : singles)
      set.insert(c);
    const int ranges[][2] = {{15, 19}, {21, 25}, {100, 103}, {105, 106}, {108, 110}, {205, 207},
                             {510, 514}, {628, 633}, {803, 820}, {914, 916}};
    for (const auto &r : ranges)
      for (int c = r[0]; c <= r[1]; ++c)
        set.insert(c);
    return set;
  }();
  return stored.contains(cmd);
}

// Commands whose texts carry passwords, pairing codes or camera accounts:
// their texts never reach the log.
bool carriesSecrets(int cmd) {
  switch (cmd) {
  case ZudAgent::CMD_START_VC:
  case ZudAgent::CMD_STOP_VC:
  case ZudAgent::CMD_START_SD:
  case ZudAgent::CMD_SET_ADD_PTZLINK:
  case ZudAgent::CMD_SET_UPDATE_PTZLINK:
  case ZudAgent::CMD_GET_PTZLINK:
  case ZudAgent::CMD_SET_CGI_COMMAND:
  case ZudAgent::CMD_GET_CGI_COMMAND:
  case ZudAgent::CMD_CONNECT_HALMANAGER:
  case ZudAgent::CMD_INPUT_TS_CODE:
  case ZudAgent::CMD_ADD_AUDIT: // audited values are masked by the audit log only
    return true;
  default:
    return false;
  }
}

QString loggableText(int cmd, const QString &text) {
  if (cmd == ZudAgent::CMD_GET_TS_STATE)
    return ZudAgent::shareStateForLog(text);
  if (!carriesSecrets(cmd) || text.isEmpty())
    return text;
  return QStringLiteral("<%1 fields not logged>").arg(text.split(QLatin1Char(',')).size());
}

// "[agent]<direction>: <command name>;<text>", the text as Latin-1. Built in
// one buffer and handed over without a debug stream: one line per command
// each way is written while the request waits.
void logTraffic(const char *direction, int cmd, const QString &text) {
  const QString shown = loggableText(cmd, text);
  const char *name = QMetaEnum::fromType<ZudAgent::MainAgentCmd>().valueToKey(cmd);
  QString line;
  line.reserve(32 + shown.size());
  line += QLatin1String("[agent]");
  line += QLatin1String(direction);
  line += QLatin1String(": ");
  if (name)
    line += QLatin1String(name);
  else
    line += ZudAgent::cmdName(cmd);
  line += QLatin1Char(';');
  const bool latin1 = std::all_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.unicode() < 0x100; });
  line += latin1 ? shown : QString::fromLatin1(shown.toLatin1());
  qDebug("%s", line.toUtf8().constData());
}

bool readBool(const QVariantMap &settings, const char *key, bool fallback) {
  return settings.value(QLatin1String(key), fallback).toBool();
}

} // namespace

// One carried-out command that expects a reply. The core answers the
// commands of one number in the order they were sent, so each reply belongs
// to the oldest open request of its number.
struct ZudAgentWaiter {
  int cmd;
  bool claimed = false;  // the core carries this request out (ReplyScope)
  QString reply;
  bool filled = false;   // a reply arrived for this request
  bool answered = false; // the core answered, possibly with nothing
  qint64 abandonedAt = 0; // the sender stopped waiting; a late reply is discarded
  // Wakes only this request's sender: with many requests open, a reply
  // wakes no thread whose own reply has not come.
  QWaitCondition arrived;
  // The sender writes the reply's traffic line once woken, so the core's
  // thread does not spend its time on it.
  bool logsReceipt = false;
  // sendCmdThen()'s: called with the reply on the agent's thread.
  std::function<void(const QString &)> then;
};

struct ZudAgent::ReplyTicket::Claim {
  Claim(ZudAgent *agent, int cmd, std::shared_ptr<Waiter> waiter) : agent(agent), cmd(cmd), waiter(std::move(waiter)) {}
  ~Claim();
  Claim(const Claim &) = delete;
  Claim &operator=(const Claim &) = delete;
  QPointer<ZudAgent> agent;
  int cmd;
  std::shared_ptr<Waiter> waiter;
};

ZudAgent *ZudAgent::existingInstance() { return theInstance; }

ZudAgent *ZudAgent::getInstance() {
  if (!theInstance)
    new ZudAgent(agentPorts());
  return theInstance;
}

ZudAgent::ZudAgent(const AgentPorts &ports, QObject *parent)
    : QObject(parent), mjpegServer0(ports.mjpeg0, this), mjpegServer1(ports.mjpeg1, this),
      cipher(settingsCipherKey()) {
  if (!theInstance)
    theInstance = this;
  qRegisterMetaType<ipc_frame>("ipc_frame");
  qRegisterMetaType<IpDeviceInfo>("IpDeviceInfo");

  const QVariantMap virtualDevices = loadUserVirtualZudSettings();
  const bool installed =
      readBool(virtualDevices, "virtual_installed", readBool(virtualDevices, "virtual_enable", false));
  const bool vcam = installed && readBool(virtualDevices, "vcam_activate", false);
  const bool vaudio = installed && readBool(virtualDevices, "vaudio_activate", false);
  const bool multi = readBool(virtualDevices, "multi_equipment_enable", false);
  vcInstalled = (multi ? 8 : 0) | (vcam ? 7 : 0) | (vaudio ? 1 : 0);

  frameBuffer0.reset(new char[kFrameBufferSize]);
  frameBuffer1.reset(new char[kFrameBufferSize]);

  if (QFile::exists(appUpdatedMarkerPath())) {
    qDebug() << "[agent]updated flag is found!";
    appUpdated = 1;
    QFile::remove(appUpdatedMarkerPath());
  }
}

ZudAgent::~ZudAgent() {
  if (theInstance == this)
    theInstance = nullptr;
}

QString ZudAgent::shareStateForLog(const QString &state) {
  if (!state.contains(QLatin1Char(',')))
    return state;
  return state.section(QLatin1Char(','), 0, 0) + QStringLiteral(",<code not logged>");
}

QString ZudAgent::cmdName(int cmd) {
  const QMetaEnum names = QMetaEnum::fromType<MainAgentCmd>();
  const char *name = names.valueToKey(cmd);
  return name ? QString::fromLatin1(name) : QStringLiteral("Unknown(%1)").arg(cmd);
}

void ZudAgent::onFirstInfo() {
  const QString info = sendCmd(CMD_GET_APP_INFO, QString(), 1, 3000);
  {
    QMutexLocker lock(&stateLock);
    appInfo = info;
  }
  vcInstalled = sendCmd(CMD_GET_VC_INSTALLED, QString(), 1, 3000).toInt();
  sendCmd(CMD_GET_ALLCAM_INFO, QString(), 0, 3000);
  quietDeviceChange = true;
  iniSettings.setOrganization(QStringLiteral("Vuri_Voda"));
  loadHalmAccount();
}

const QElapsedTimer &ZudAgent::steadyClock() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock;
}

QString ZudAgent::getAppInfo() const {
  QMutexLocker lock(&stateLock);
  return appInfo;
}

bool ZudAgent::post(int cmd, const QString &args, bool *carriedOut, std::shared_ptr<Waiter> *waiter,
                    std::function<void(const QString &)> then) {
  if (cmd != CMD_CLOSE_CHROMIUM_BROWSER && cmd != CMD_GET_ZUD_INFO && busy && !fwUpdateByHalm) {
    qDebug() << "[agent]Razoza is busy, drop command " << static_cast<MainAgentCmd>(cmd);
    return false;
  }
  logTraffic("send", cmd, args);

  // Command 900 goes to the pairing link, every other one to the core.
  const QMetaMethod route = cmd == CMD_CONNECT_HALMANAGER
                                ? QMetaMethod::fromSignal(&ZudAgent::ConnectToHalmanager)
                                : QMetaMethod::fromSignal(&ZudAgent::sendCmdToManager);
  *carriedOut = isSignalConnected(route);
  const bool ownThread = QThread::currentThread() == thread();
  // Off the agent's thread the command is posted to the core: the request
  // and its post keep their order together.
  std::unique_lock<QRecursiveMutex> order(sendOrder, std::defer_lock);
  if (!ownThread)
    order.lock();
  if (*carriedOut && isStoredReply(cmd)) {
    *waiter = std::make_shared<Waiter>();
    (*waiter)->cmd = cmd;
    (*waiter)->then = std::move(then);
    QMutexLocker lock(&replyLock);
    waiters.append(*waiter);
  }
  if (!*carriedOut) {
    qDebug().noquote() << "[agent]nobody carries out command" << cmdName(cmd) << ", not sent";
  } else if (cmd == CMD_CONNECT_HALMANAGER) {
    emit ConnectToHalmanager(args);
  } else {
    const QString text = QString::fromUtf8(args.toUtf8());
    const int nul = text.indexOf(QChar(0));
    // On the agent's thread the core carries it out inside the emit: this
    // request is the one it claims, not an older one still queued.
    std::shared_ptr<Waiter> outerDirect;
    if (ownThread) {
      outerDirect = directWaiter;
      directWaiter = *waiter;
    }
    emit sendCmdToManager(cmd, nul < 0 ? text : text.left(nul));
    if (ownThread)
      directWaiter = outerDirect;
  }
  return true;
}

void ZudAgent::sendCmdThen(int cmd, const QString &args, int timeoutMs, std::function<void(const QString &)> then) {
  bool carriedOut = false;
  std::shared_ptr<Waiter> waiter;
  if (!post(cmd, args, &carriedOut, &waiter, then) || !waiter) {
    then(QString());
    return;
  }
  QPointer<ZudAgent> self(this);
  QTimer::singleShot(timeoutMs, this, [self, waiter, cmd, timeoutMs] {
    std::function<void(const QString &)> late;
    {
      QMutexLocker lock(&self->replyLock);
      if (waiter->answered)
        return;
      waiter->abandonedAt = monotonicMs();
      late = std::move(waiter->then);
    }
    qDebug().noquote() << "[agent]command" << cmdName(cmd) << "is timeout!(" << timeoutMs << "msec)";
    if (late)
      late(QString());
  });
}

QString ZudAgent::sendCmd(int cmd, const QString &args, int pollMs, int timeoutMs, bool *unanswered) {
  if (cmd == CMD_SET_USB_COMMAND) {
    const QStringList parts = args.split(QLatin1Char(','));
    if (parts.size() > 2 && parts.at(2) == QLatin1String("sys_close_func")) {
      pollMs = 1;
      timeoutMs = 10000;
    }
  }
  bool carriedOut = false;
  std::shared_ptr<Waiter> waiter;
  if (!post(cmd, args, &carriedOut, &waiter))
    return QString();

  QMutexLocker lock(&replyLock);
  // A request the core has answered, even with nothing, gets no other
  // reply: its wait ends there. On the agent's own (GUI) thread that is
  // inside the emit, where waiting would freeze the core (and every web
  // request) until the time-out; on a handler thread an empty answer (a
  // camera nobody lists, say) would hold the request for the whole time-out.
  // No reply can come to the agent's own thread while it waits, so it
  // takes what the emit gave.
  const bool ownThread = QThread::currentThread() == thread();
  const QDeadlineTimer deadline(carriedOut && pollMs > 0 && !ownThread ? timeoutMs : 0);
  while (!(waiter && waiter->answered) && !deadline.hasExpired())
    (waiter ? waiter->arrived : replyArrived).wait(&replyLock, deadline);
  const bool answered = waiter && waiter->answered;
  if (waiter && !waiter->answered)
    waiter->abandonedAt = monotonicMs();
  const QString reply = waiter ? waiter->reply : QString();
  const bool logsReceipt = waiter && waiter->logsReceipt;
  // The lines are written without the lock, which the core's thread needs
  // for every reply.
  lock.unlock();
  if (unanswered)
    *unanswered = carriedOut && pollMs > 0 && !ownThread && !answered;
  if (carriedOut && pollMs > 0 && !answered)
    qDebug().noquote() << "[agent]command" << cmdName(cmd)
                       << (ownThread ? "is answered later" : QStringLiteral("is timeout!( %1 msec)").arg(timeoutMs));
  if (logsReceipt)
    logTraffic("recv", cmd, reply);
  return reply;
}

bool ZudAgent::storeReply(int cmd, const QString &text, bool senderLogs) {
  std::shared_ptr<Waiter> woken;
  {
    QMutexLocker lock(&replyLock);
    woken = takeReply(cmd, text);
    if (woken)
      woken->logsReceipt = senderLogs;
  }
  // Woken once the lock is free, so the sender does not wake only to wait
  // for it.
  if (woken)
    woken->arrived.wakeOne();
  // A sender on the agent's thread that waits for no reply gets it as a
  // queued call.
  if (woken && woken->then)
    QMetaObject::invokeMethod(
        this,
        [this, cmd, then = std::move(woken->then), reply = woken->reply, logs = woken->logsReceipt] {
          if (logs)
            logTraffic("recv", cmd, reply);
          then(reply);
        },
        Qt::QueuedConnection);
  return woken != nullptr;
}

namespace {
thread_local ZudAgent::ReplyScope *innermostReplyScope = nullptr;
} // namespace

ZudAgent::ReplyScope::ReplyScope(ZudAgent *agent, int cmd) : agent(agent), cmd(cmd), outer(innermostReplyScope) {
  innermostReplyScope = this;
  if (!agent || !isStoredReply(cmd))
    return;
  QMutexLocker lock(&agent->replyLock);
  const std::shared_ptr<Waiter> direct = agent->directWaiter;
  if (direct && direct->cmd == cmd && !direct->claimed && !direct->answered) {
    waiter = direct;
  } else {
    for (const std::shared_ptr<Waiter> &w : agent->waiters)
      if (w->cmd == cmd && !w->claimed && !w->answered && w != direct) {
        waiter = w;
        break;
      }
  }
  if (waiter)
    waiter->claimed = true;
}

ZudAgent::ReplyScope::ReplyScope(const ReplyTicket &ticket)
    : agent(ticket.claim ? ticket.claim->agent.data() : nullptr), cmd(ticket.claim ? ticket.claim->cmd : -1),
      waiter(agent ? ticket.claim->waiter : nullptr), kept(ticket), outer(innermostReplyScope) {
  innermostReplyScope = this;
}

ZudAgent::ReplyScope::~ReplyScope() {
  innermostReplyScope = outer;
  if (!waiter || kept.claim)
    return;
  QMutexLocker lock(&agent->replyLock);
  // Answered later (a queued or timed answer): as any plain reply.
  waiter->claimed = false;
}

ZudAgent::ReplyTicket ZudAgent::ReplyScope::keep() {
  if (waiter && !kept.claim)
    kept.claim = std::make_shared<ReplyTicket::Claim>(agent, cmd, waiter);
  return kept;
}

ZudAgent::ReplyTicket::Claim::~Claim() {
  if (!agent || !waiter)
    return;
  QMutexLocker lock(&agent->replyLock);
  waiter->claimed = false;
}


std::shared_ptr<ZudAgent::Waiter> ZudAgent::takeReply(int cmd, const QString &text) {
  const qint64 now = monotonicMs();
  // A reply that never came for an abandoned request is not waited for ever.
  waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                               [now](const std::shared_ptr<Waiter> &w) {
                                 return w->abandonedAt != 0 && now - w->abandonedAt > kLateReplyMs;
                               }),
                waiters.end());
  // The request the core is carrying out on this thread takes its reply;
  // any other reply goes to the oldest request nobody carries out.
  std::shared_ptr<Waiter> own;
  for (const ReplyScope *scope = innermostReplyScope; scope && !own; scope = scope->outer)
    if (scope->agent == this && scope->cmd == cmd && scope->waiter && !scope->waiter->answered)
      own = scope->waiter;
  auto it = own ? std::find(waiters.begin(), waiters.end(), own)
                : std::find_if(waiters.begin(), waiters.end(), [cmd](const std::shared_ptr<Waiter> &w) {
                    return w->cmd == cmd && !w->claimed;
                  });
  // Every open request of the number is being carried out elsewhere: one
  // that the core carries out without answering it (a step another party
  // answers) takes this reply rather than lose it.
  if (!own && it == waiters.end())
    it = std::find_if(waiters.begin(), waiters.end(),
                      [cmd](const std::shared_ptr<Waiter> &w) { return w->cmd == cmd; });
  if (it == waiters.end())
    return nullptr; // nobody asked
  const std::shared_ptr<Waiter> waiter = *it;
  waiters.erase(it);
  waiter->answered = true;
  if (waiter->abandonedAt != 0)
    return nullptr; // a late reply: nobody waits for it
  // An empty reply fills nothing but still ends its sender's wait.
  if (!text.isEmpty()) {
    waiter->reply = text;
    waiter->filled = true;
  }
  return waiter;
}

void ZudAgent::receiveCmdFromManager(int cmd, QString text) {
  if (!isPlainReply(cmd))
    logTraffic("recv", cmd, text);
  switch (cmd) {
  case CMD_NOTE_APP_STAT:
    onAppStateNotice(text);
    return;
  case CMD_REPT_APP_UPDATE:
    onAppUpdateProgress(text);
    return;
  case CMD_REPT_ZEZ_UPDATE:
    onZezUpdateProgress(text);
    return;
  case CMD_GEN_SETTING_HTML:
    storeReply(cmd, text);
    emit getSettingHtml(text);
    return;
  case CMD_SET_SETTING:
  case CMD_IMPORT_SETTINGS:
  case CMD_RUN_FACTORY_DEFAULT:
    emit setSettingResult(text);
    storeReply(cmd, text);
    return;
  case CMD_GET_USB_COMMAND:
  case CMD_GET_USB_COMMAND_RANGE:
  case CMD_GET_CGI_COMMAND:
  case CMD_GET_OPTIONSTR_COMMAND:
  case CMD_GET_OPTIONINTARRAY_COMMAND:
    storeReply(cmd, text.isEmpty() ? QStringLiteral("ERROR_WITH_NORESULT") : text);
    return;
  case CMD_GET_ALLCAM_INFO:
    refreshCameraList(text);
    storeReply(cmd, text);
    return;
  case CMD_REPT_ZUD_UPDATE:
    onZudUpdateReport(text);
    return;
  case CMD_NOTE_ZUD_STAT_EVENT:
    onPlugEvent();
    return;
  case CMD_RUN_VIDEO_STOP:
    onVideoStopNotice(text);
    return;
  default:
    // A plain reply that wakes its sender is logged by the sender; any
    // other is logged here, as every other command is above.
    if (isPlainReply(cmd) && !storeReply(cmd, text, true))
      logTraffic("recv", cmd, text);
    return;
  }
}

// Stored replies that the core's thread does nothing else with.
bool ZudAgent::isPlainReply(int cmd) {
  switch (cmd) {
  case CMD_GEN_SETTING_HTML:
  case CMD_SET_SETTING:
  case CMD_IMPORT_SETTINGS:
  case CMD_RUN_FACTORY_DEFAULT:
  case CMD_GET_USB_COMMAND:
  case CMD_GET_USB_COMMAND_RANGE:
  case CMD_GET_CGI_COMMAND:
  case CMD_GET_OPTIONSTR_COMMAND:
  case CMD_GET_OPTIONINTARRAY_COMMAND:
  case CMD_GET_ALLCAM_INFO:
    return false;
  default:
    return isStoredReply(cmd);
  }
}

void ZudAgent::onAppStateNotice(const QString &text) {
  const bool wasBusy = busy.exchange(text != QLatin1String("READY"));
  if (busy)
    fwStartAcknowledged = true;
  else if (wasBusy)
    fwReadyAtMs = monotonicMs();
  qDebug() << (busy ? "[agent]Razoza is busy." : "[agent]Razoza is ready.");
}

