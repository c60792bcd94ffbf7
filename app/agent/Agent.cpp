#include "Agent.h"

#include <QDebug>

Agent::Agent() {
  // The web server and its clients are not part of this build yet, so the
  // local web UI has no server behind it.
  qDebug() << "[agent] Agent: local web server not available in this build";
}
