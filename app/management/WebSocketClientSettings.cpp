// The manager's setting pages and option messages, and the web UI's page
// templates and setting tables they are built from.
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

#include "WebSocketClient.h"
#include "ZudAgent.h"

namespace {

const QString kRes = QStringLiteral("Res");
const QString kRet = QStringLiteral("Ret");
const QString kJson = QStringLiteral("Json");
const QString kString = QStringLiteral("String");
const QString kResult = QStringLiteral("Result");
const QString kOk = QStringLiteral("Ok");
const QString kFail = QStringLiteral("Fail");
const QString kSlider = QStringLiteral("slider_");

QJsonArray readTable(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug() << "can't read file " << file.fileName();
    return QJsonArray();
  }
  return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("setting_table")).toArray();
}

int supportOf(const QJsonObject &item, const QString &modelKey) {
  if (modelKey.isEmpty())
    return 0;
  const QJsonValue v = item.value(QStringLiteral("SupportDevice")).toObject().value(modelKey);
  if (v.isBool())
    return v.toBool() ? 1 : 0;
  const double d = v.toDouble(0);
  return v.isDouble() && d == double(qint64(d)) ? int(d) : 0;
}

QString selectorText(const QJsonValue &selector) {
  if (selector.isString())
    return selector.toString();
  const double d = selector.toDouble(0);
  return QString::number(d == double(qint64(d)) ? qint64(d) : 0);
}

// A value of a page change or option write: only JSON text counts.
QString valueText(const QJsonValue &v) { return v.isString() ? v.toString() : QString(); }

// One field of a comma-joined core command: a comma would add fields.
bool isField(const QString &text) { return !text.contains(QLatin1Char(',')); }

QString tableFile(int kind) {
  switch (kind) {
  case Setting:
    return QStringLiteral("/SettingsList.json");
  case Audio:
    return QStringLiteral("/AudioList.json");
  case System:
    return QStringLiteral("/SystemList.json");
  default:
    return QString();
  }
}

QString templateFile(int kind) {
  switch (kind) {
  case Setting:
    return QStringLiteral("/Setting.html");
  case Audio:
    return QStringLiteral("/Audio.html");
  case System:
    return QStringLiteral("/System.html");
  default:
    return QString();
  }
}

} // namespace

QString WebSocketClient::docrootFolder() { return ZudAgent::getInstance()->settingTableFolder(); }

QString WebSocketClient::buildSettingPage(const QString &uvcId, int kind) {
  const QString templateName = templateFile(kind);
  QFile page(templateName.isEmpty() ? QString() : docrootFolder() + templateName);
  if (templateName.isEmpty() || !page.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug() << "can't read file " << page.fileName();
    return QString();
  }
  QString text = QString::fromLocal8Bit(page.readAll());
  const QJsonArray table = readTable(docrootFolder() + tableFile(kind));
  const QString key = ZudAgent::getInstance()->toApiCameraName(uvcId);
  QJsonArray support;
  for (const QJsonValue &v : table) {
    const QJsonObject item = v.toObject();
    support.append(QJsonObject{{QStringLiteral("Item"), item.value(QStringLiteral("Item")).toString()},
                               {QStringLiteral("Support"), supportOf(item, key)}});
  }
  const QString json = QString::fromUtf8(
      QJsonDocument(QJsonObject{{QStringLiteral("setting_table"), support}}).toJson(QJsonDocument::Indented));
  qDebug().noquote() << "[agent]" + json;
  const QString marker = QStringLiteral("var SettingList");
  const int at = text.indexOf(marker);
  if (at < 0) {
    // No place for the table: the page goes out as it is.
    qDebug() << "can't find var SettingList";
    return text;
  }
  text.insert(at + marker.size(), QStringLiteral(" = ") + json);
  return text;
}

QJsonArray WebSocketClient::readOptionCommands(const QString &uvcId) {
  const QString key = ZudAgent::getInstance()->toApiCameraName(uvcId);
  QJsonArray out;
  for (const char *name : {"/SettingsList.json", "/SystemList.json", "/AudioList.json"}) {
    for (const QJsonValue &v : readTable(docrootFolder() + QLatin1String(name))) {
      const QJsonObject item = v.toObject();
      const int support = supportOf(item, key);
      if (support <= 0)
        continue;
      const QJsonArray cmds = item.value(QStringLiteral("Cmd")).toArray();
      QJsonObject entry{{QStringLiteral("Item"), item.value(QStringLiteral("Item")).toString()}};
      if (support == 255) {
        for (int i = 0; i < cmds.size(); ++i) {
          const QJsonObject c = cmds.at(i).toObject();
          entry.insert(QStringLiteral("CmdType%1").arg(i), c.value(QStringLiteral("CmdType")).toString());
          entry.insert(QStringLiteral("CrtlSelector%1").arg(i), c.value(QStringLiteral("CrtlSelector")));
        }
      } else {
        const QJsonObject c = cmds.at(support - 1).toObject();
        entry.insert(QStringLiteral("CmdType"), c.value(QStringLiteral("CmdType")).toString());
        if (c.contains(QStringLiteral("CrtlSelector")))
          entry.insert(QStringLiteral("CrtlSelector"), c.value(QStringLiteral("CrtlSelector")));
      }
      out.append(entry);
    }
  }
  return out;
}

namespace {

// The (command type, selector) pairs of an option command entry. A
// multi-command entry is told by its numbered members, so an item with a
// single command of that kind still names its real control.
QList<QPair<QString, QString>> commandsOf(const QJsonObject &entry) {
  QList<QPair<QString, QString>> out;
  if (entry.contains(QStringLiteral("CmdType0"))) {
    for (int i = 0; entry.contains(QStringLiteral("CmdType%1").arg(i)); ++i)
      out.append({entry.value(QStringLiteral("CmdType%1").arg(i)).toString(),
                  selectorText(entry.value(QStringLiteral("CrtlSelector%1").arg(i)))});
  } else {
    out.append({entry.value(QStringLiteral("CmdType")).toString(),
                selectorText(entry.value(QStringLiteral("CrtlSelector")))});
  }
  return out;
}

} // namespace

void WebSocketClient::sendLanguageTable(int seq, const QString &language) {
  // Only a language code names a table: nothing else may reach the path.
  static const QRegularExpression code(QStringLiteral("^[A-Za-z]{2,3}([-_][A-Za-z0-9]{2,8})?$"));
  QJsonObject table;
  if (code.match(language).hasMatch()) {
    QFile file(docrootFolder() + QStringLiteral("/DeviceLanguage/") + language + QStringLiteral(".json"));
    if (file.open(QIODevice::ReadOnly))
      table = QJsonDocument::fromJson(file.readAll()).object();
    else
      qDebug() << "can't read file " << file.fileName();
  } else {
    qDebug() << "[agent]language code refused";
  }
  sendMessage(seq, QStringLiteral("Language"), kRet, table, kJson, true, false);
}

void WebSocketClient::sendSettingPage(int seq, int kind, const QString &uvcId) {
  sendMessage(seq, QStringLiteral("SettingPage"), kRet, buildSettingPage(uvcId, kind), kString, true, false);
}

void WebSocketClient::requestCoreSettingPage(int seq, const QJsonObject &data) {
  pendingSettingSequence = seq;
  const QString uvcId = data.value(QStringLiteral("UvcId")).toString();
  const QString language = data.value(QStringLiteral("Language")).toString().toUpper();
  ZudAgent *agent = ZudAgent::getInstance();
  if (agent->indexOfCamera(uvcId) < 0 || !isField(language)) {
    sendMessage(seq, QStringLiteral("SettingPage"), kRet, QString(), kString);
    return;
  }
  htmlPending = true;
  agent->sendCmd(ZudAgent::CMD_GEN_SETTING_HTML, QStringLiteral("%1,%2").arg(uvcId, language), 0, 3000);
}

void WebSocketClient::onGetSettingHtml(QString html) {
  // Pages the local web UI asks for are not the manager's.
  if (!htmlPending)
    return;
  htmlPending = false;
  sendMessage(pendingSettingSequence, QStringLiteral("SettingPage"), kRet, html, kString);
}

void WebSocketClient::applySettingPage(int seq, const QJsonObject &data) {
  pendingSettingSequence = seq;
  pendingSettingData = data;
  const QString type = data.value(QStringLiteral("Type")).toString();
  const QString uvcId = data.value(QStringLiteral("UvcId")).toString();
  const QJsonArray modify = data.value(QStringLiteral("Modify")).toArray();
  ZudAgent *agent = ZudAgent::getInstance();
  const bool known = agent->indexOfCamera(uvcId) >= 0;
  if (type == QLatin1String("Single")) {
    const QString name = modify.at(0).toString();
    const QString value = valueText(data.value(name));
    const QString control = QString(name).remove(kSlider);
    settingResultPending = true;
    if (!known || name.isEmpty() || !isField(control) || !isField(value)) {
      onSetSettingResult(QStringLiteral("FAIL"));
      return;
    }
    agent->sendCmd(ZudAgent::CMD_SET_SETTING, QStringLiteral("%1,%2,%3").arg(uvcId, control, value), 0, 3000);
  } else if (type == QLatin1String("Import")) {
    settingResultPending = true;
    if (agent->isBusy() || !known) {
      onSetSettingResult(QStringLiteral("FAIL"));
      return;
    }
    QString pairs;
    for (const QJsonValue &v : modify) {
      const QString name = v.toString();
      const QString value = valueText(data.value(name));
      const QString control = QString(name).remove(kSlider);
      if (control.contains(QLatin1String("text_")))
        continue;
      if (!isField(control) || !isField(value)) {
        onSetSettingResult(QStringLiteral("FAIL"));
        return;
      }
      pairs += QStringLiteral(",%1,%2").arg(control, value);
    }
    agent->sendCmd(ZudAgent::CMD_IMPORT_SETTINGS, uvcId + pairs, 0, 3000);
  } else if (type == QLatin1String("Default")) {
    settingResultPending = true;
    if (!known) {
      onSetSettingResult(QStringLiteral("FAIL"));
      return;
    }
    agent->sendCmd(ZudAgent::CMD_RUN_FACTORY_DEFAULT, uvcId, 0, 3000);
  }
}

void WebSocketClient::onSetSettingResult(QString result) {
  if (!connected())
    return;
  // Results of changes made elsewhere (the local web UI) answer no request.
  if (!settingResultPending)
    return;
  settingResultPending = false;
  pendingSettingData.insert(kResult, result == QLatin1String("SUCCESS") ? kOk : kFail);
  sendMessage(pendingSettingSequence, QStringLiteral("OptionList"), kRes, pendingSettingData, kJson);
}

void WebSocketClient::sendOptionList(int seq, const QString &uvcId) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (agent->indexOfCamera(uvcId) < 0) {
    sendMessage(seq, QStringLiteral("OptionList"), kRet, QJsonObject{{QStringLiteral("UvcId"), uvcId}, {kResult, kFail}},
                kJson);
    return;
  }
  // The options are read on the camera's own worker, one after another: the
  // answer goes out once the last is in.
  const QPointer<WebSocketClient> self(this);
  agent->readSettingTable(uvcId, [self, seq](const QJsonObject &table) {
    if (self)
      self->sendMessage(seq, QStringLiteral("OptionList"), kRet, table, kJson);
  });
}

void WebSocketClient::setOptions(int seq, QJsonObject data) {
  const QString uvcId = data.value(QStringLiteral("UvcId")).toString();
  const QString method = data.value(QStringLiteral("Method")).toString();
  ZudAgent *agent = ZudAgent::getInstance();
  const bool known = agent->indexOfCamera(uvcId) >= 0;
  if (method == QLatin1String("Default")) {
    pendingSettingSequence = seq;
    pendingSettingData = data;
    settingResultPending = true;
    if (!known) {
      onSetSettingResult(QStringLiteral("FAIL"));
      return;
    }
    agent->sendCmd(ZudAgent::CMD_RUN_FACTORY_DEFAULT, uvcId, 0, 3000);
    return;
  }
  const QJsonArray commands = known ? readOptionCommands(uvcId) : QJsonArray();
  bool matched = false;
  bool refused = false;
  for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
    if (it.key() == QLatin1String("UvcId") || it.key() == QLatin1String("Method"))
      continue;
    const QString value = valueText(it.value());
    for (const QJsonValue &v : commands) {
      const QJsonObject entry = v.toObject();
      if (entry.value(QStringLiteral("Item")).toString() != it.key())
        continue;
      matched = true;
      if (!isField(value)) {
        refused = true;
        continue;
      }
      for (const auto &command : commandsOf(entry)) {
        qDebug().noquote() << it.key() << ":" << value.toInt() << ",CmdType:" << command.first
                           << ",CrtlSelector:" << command.second << ",Value:" << value;
        agent->sendCmd(ZudAgent::CMD_SET_USB_COMMAND,
                       QStringLiteral("%1,%2,%3,%4").arg(uvcId, command.first.toUpper(), command.second, value), 0,
                       3000);
      }
    }
  }
  data.insert(kResult, matched && !refused ? kOk : kFail);
  QString cmd = QStringLiteral("OptionList");
  if (method.isEmpty()) {
    data.remove(QStringLiteral("Method"));
    cmd = QStringLiteral("Option");
  }
  sendMessage(seq, cmd, kRes, data, kJson);
}

void WebSocketClient::sendOption(int seq, QJsonObject data) {
  const QString uvcId = data.value(QStringLiteral("UvcId")).toString();
  const QString item = data.value(QStringLiteral("Option")).toString();
  const bool asString = data.value(QStringLiteral("Type")).toString() == QLatin1String("String");
  ZudAgent *agent = ZudAgent::getInstance();
  // The option is read on the camera's own worker: the answer goes out when
  // it comes, with the last matching entry's value as before.
  int cmd = -1;
  QString args;
  if (agent->indexOfCamera(uvcId) >= 0) {
    for (const QJsonValue &v : readOptionCommands(uvcId)) {
      const QJsonObject entry = v.toObject();
      if (entry.value(QStringLiteral("Item")).toString() != item)
        continue;
      const bool multi = entry.contains(QStringLiteral("CmdType0"));
      const auto command = commandsOf(entry).value(0);
      qDebug().noquote() << item << ":" << data.value(item).toInt() << ",CmdType:" << command.first
                         << ",CrtlSelector:" << command.second;
      args = QStringLiteral("%1,%2,%3").arg(uvcId, command.first.toUpper(), command.second);
      cmd = asString && !multi ? ZudAgent::CMD_GET_OPTIONSTR_COMMAND : ZudAgent::CMD_GET_USB_COMMAND;
    }
  }
  const QPointer<WebSocketClient> self(this);
  const auto answer = [self, seq, uvcId, item](const QString &value) {
    if (!self)
      return;
    const QJsonObject answer{{QStringLiteral("UvcId"), uvcId}, {item, value}, {kResult, kOk}};
    self->sendMessage(seq, QStringLiteral("Option"), kRet, answer, kJson);
  };
  if (cmd < 0)
    answer(QString());
  else
    agent->sendCmdThen(cmd, args, 3000, answer);
}

void WebSocketClient::sendSpeakerSources(int seq) {
  const QString reply = ZudAgent::getInstance()->sendCmd(ZudAgent::CMD_GET_SPEAKER_SOURCES, QString(), 1, 6000);
  const QStringList parts = reply.split(QLatin1Char(','));
  QJsonArray sources;
  for (int i = 1; i < parts.size(); ++i)
    sources.append(parts.at(i));
  const QJsonObject data{{QStringLiteral("SelectedSpeaker"), parts.value(0)},
                         {QStringLiteral("SpeakerSources"), sources}};
  sendMessage(seq, QStringLiteral("Option"), kRes, data, kString);
}

void WebSocketClient::applySpeakerSource(int seq, int index, const QString &name) {
  QString reply = QStringLiteral("FAIL");
  if (isField(name))
    reply = ZudAgent::getInstance()->sendCmd(ZudAgent::CMD_SET_SPEAKER_SOURCES,
                                              QStringLiteral("%1,%2").arg(index).arg(name), 1, 3000);
  sendMessage(seq, QStringLiteral("SetSpeakerSource"), kRes, reply, kString);
}
