#pragma once

#include <QObject>

// The server side of the main program: command agent, HTTP server, stream
// servers and the central-management clients. The main window owns it for
// the life of the process.
class Agent : public QObject {
  Q_OBJECT
public:
  Agent();

signals:
  // Asks the main window to show the web window again.
  void restoreAction();
};
