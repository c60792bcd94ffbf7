#pragma once

#include <QString>
#include <QtGlobal>

// The application log: every Qt debug and warning message of the process
// goes into two rings of four files of about 4 MiB under the user's documents
// folder ("Vuri/Vuri_Voda/log"): lines that carry the marker "[agent]" into
// agentLog_0..3.txt, the rest into VodaLog_0..3.txt. Safe to call from any
// thread.

// The data folder of the program, with a trailing slash.
QString appDataFolder();
// The log folder inside it, with a trailing slash.
QString appLogFolder();

// The Qt message handler: debug as "%s\n", warning as "Warning: %s\n";
// critical, fatal and info messages are dropped.
void appMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Formats and routes one log text. Dropped when lengthGuard is above 16,383
// (compared unsigned) or after setLogExitFlag().
void writeAppLog(int lengthGuard, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

void writeMainLogLine(const char *text);
void writeAgentLogLine(const char *text);

// The remote log receiver's address ("logip" option); empty for none.
void setRemoteLogAddress(const QString &address);

// After the event loop: every later message is dropped.
void setLogExitFlag();
void closeLogFiles();

// Appends one line to the current application-log file from a signal
// handler: only async-signal-safe calls, no lock, no allocation. The line is
// lost when no application-log line was written before.
void writeMainLogLineFromSignal(const char *text);
