#pragma once

// The service's one message handler: every message goes to standard error
// and to "VuriACAppLog_0.txt" in the user's documents.
//
// The file is emptied only once this instance owns the service port, so a
// second start that fails to listen leaves the running instance's log alone;
// lines written before that are kept and land in the file when it opens.

#include <QString>
#include <QtGlobal>

namespace ServiceLog {

// The log file's path; creates its folder.
QString logFilePath();
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
// Empties the log file, writes the lines held so far and writes every later
// line there too.
void startFile();

} // namespace ServiceLog
