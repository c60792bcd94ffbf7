#pragma once

// Small helpers shared by the audio, misc and diagnostic handlers.
#include <QByteArray>
#include <QDebug>
#include <QString>
#include <quarlo/httprequest.h>
#include <quarlo/httpresponse.h>

#include "WebApiReply.h"
#include "ZudAgent.h"

namespace webapi {

// A text parameter: its bytes up to the first NUL, as UTF-8; empty when absent.
inline QString textParameter(const quarlo::HttpRequest &request, const char *name) {
  QByteArray bytes = request.getParameter(name);
  const int nul = bytes.indexOf('\0');
  return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

// The action word, cut at the first NUL.
inline QByteArray actionWord(const quarlo::HttpRequest &request) {
  QByteArray action = request.getParameter("action");
  const int nul = action.indexOf('\0');
  return nul < 0 ? action : action.left(nul);
}

// A value joined into a command text must not carry the command's field
// separators, or it would shift the fields the executor reads.
inline bool holdsSeparator(const QString &value) {
  return value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('|'));
}

// Writes one JSON reply and logs it to the agent log.
inline void answer(quarlo::HttpResponse &response, const QString &json) {
  writeJsonReply(response, json);
  qDebug().noquote() << "[agent]" + json;
}

inline void answer(quarlo::HttpResponse &response, const QString &reason, bool result) {
  answer(response, ZudAgent::makeJsonReply(reason, result));
}

inline void rejectParameter(quarlo::HttpResponse &response) {
  answer(response, QStringLiteral("ERROR_PARAM"), false);
}

// A command sent without waiting is dropped while the application is busy;
// the client is then told so instead of a success. True when answered.
inline bool answeredBusy(quarlo::HttpResponse &response) {
  const QString busy = ZudAgent::getInstance()->getBusyReply();
  if (busy.isEmpty())
    return false;
  answer(response, busy);
  return true;
}

} // namespace webapi
