#pragma once

#include <QString>

// Sends the process's standard error into a ring of four files in the log
// folder ("DedAVELog_0.txt" to "DedAVELog_3.txt"), beside the application
// logs. The file is chosen once, at the start: the first of the four that is
// below 5,000,000 bytes and 60,000 lines, else the last one.
class LogManager {
public:
  // Creates the log folder and empties the shared background log
  // "DedAVELog.txt" that the suite's background programs append to.
  static void initialize();
  // Reopens standard error on the chosen file in append mode; false (and
  // standard error unchanged) when no file could be opened.
  static bool redirectLogToDocuments();

  static QString logFolder();
  // The number of the file standard error goes to.
  static int currentIndex();
};
