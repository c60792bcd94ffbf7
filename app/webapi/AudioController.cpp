#include "AudioController.h"

#include "ControllerSupport.h"

using namespace webapi;

namespace {

// "camera id,value" from the executor, or ERROR_WITH_NORESULT.
void answerValue(quarlo::HttpResponse &response, const QString &reply, const QString &member, bool asBool) {
  const QStringList fields = reply.split(QLatin1Char(','));
  if (fields.size() < 2)
    return answer(response, QStringLiteral("ERROR_WITH_NORESULT"), false);
  const int value = fields.at(1).toInt();
  answer(response, ZudAgent::makeJsonReply(QStringLiteral("OK"), true, member,
                                           asBool ? QJsonValue(value != 0) : QJsonValue(value)));
}

} // namespace

void AudioController::service(quarlo::HttpRequest &request, quarlo::HttpResponse &response) {
  ZudAgent *agent = ZudAgent::getInstance();
  if (!agent->checkAccess(request, response))
    return;
  const QByteArray action = actionWord(request);
  const QString uvcId = agent->getCurrentUvcId();

  // The set actions and the dump request are sent without waiting.
  struct Setter {
    const char *action;
    const char *parameter; // nullptr: the camera id alone
    int cmd;
  };
  static const Setter setters[] = {
      {"setspeakerval", "val", ZudAgent::CMD_SET_SPEAKER_VAL},
      {"setspeakermute", "mutestat", ZudAgent::CMD_SET_SPEAKER_MUTE},
      {"setmicmute", "mutestat", ZudAgent::CMD_SET_MIC_MUTE},
      {"getspeakerdump", nullptr, ZudAgent::CMD_GET_SPEAKER_DUMP},
  };
  for (const Setter &s : setters) {
    if (action != s.action)
      continue;
    QString args = uvcId;
    if (s.parameter) {
      const QString value = textParameter(request, s.parameter);
      if (holdsSeparator(value))
        return rejectParameter(response);
      args += QLatin1Char(',') + value;
    }
    if (answeredBusy(response))
      return;
    agent->sendCmd(s.cmd, args, 0, 3000);
    return answer(response, QStringLiteral("OK"), true);
  }

  if (action == "getspeakerval") {
    answerValue(response, agent->sendCmd(ZudAgent::CMD_GET_SPEAKER_VAL, uvcId, 1, 3000), QStringLiteral("Value"),
                false);
  } else if (action == "getspeakermute") {
    answerValue(response, agent->sendCmd(ZudAgent::CMD_GET_SPEAKER_MUTE, uvcId, 1, 3000),
                QStringLiteral("MuteStat"), true);
  } else if (action == "getmicmute") {
    answerValue(response, agent->sendCmd(ZudAgent::CMD_GET_MIC_MUTE, uvcId, 1, 3000), QStringLiteral("MuteStat"),
                true);
  } else {
    answerUnknownAction(request, response, "audio");
  }
}
