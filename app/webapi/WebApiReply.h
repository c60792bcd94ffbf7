#pragma once

#include <QByteArray>
#include <QString>

namespace quarlo {
class HttpRequest;
class HttpResponse;
} // namespace quarlo

// Writes one JSON reply of the web API as the whole response.
void writeJsonReply(quarlo::HttpResponse &response, const QString &json);

// Answers an action word that the handler does not know (the access check
// has admitted the request): the JSON reply form with "Result" false, the
// reason "UNKNOWN_ACTION" and the action's name, status 400.
void answerUnknownAction(quarlo::HttpRequest &request, quarlo::HttpResponse &response,
                         const char *handler);
