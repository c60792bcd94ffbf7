#pragma once

#include <QThread>

class Updater;
class WebSocketClient;

// Downloads and installs an application update for the manager link that
// started it, reporting the download's progress to it.
class UpdateThread : public QThread {
  Q_OBJECT
public:
  UpdateThread() = default;

  void setClient(WebSocketClient *client) { owner = client; }
  void setType(int updateType) { type = updateType; }

protected:
  void run() override;

private:
  WebSocketClient *owner = nullptr;
  Updater *updater = nullptr;
  int type = 2;
};
