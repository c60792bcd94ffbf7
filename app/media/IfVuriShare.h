#pragma once

#include <QObject>
#include <QString>
#include <functional>

// The screen-share sender as the camera window drives it: discovery of the
// maker's receivers, pairing with a passcode, and the connection's
// disconnect, cancel and reconnect. The session that speaks the mirroring
// protocol derives from this class and registers its maker with
// setFactory(); until one is registered no sender can be created and the
// share stays "NOT_STARTED".
class IfVuriShare : public QObject {
  Q_OBJECT
public:
  using Factory = std::function<IfVuriShare *(QObject *parent)>;

  explicit IfVuriShare(QObject *parent = nullptr) : QObject(parent) {}
  ~IfVuriShare() override = default;

  // A new sender, or nullptr while no share session has registered its factory.
  static IfVuriShare *create(QObject *parent) {
    const Factory &make = factory();
    return make ? make(parent) : nullptr;
  }
  static void setFactory(Factory make) { factory() = std::move(make); }

  virtual void stop() = 0;
  // The sender's state word ("DISCOVERING", "CONNECTED", ...).
  virtual QString getStatus() = 0;
  // "name,address" pairs of the receivers found, joined with ",".
  virtual QString getReceiverList() = 0;
  virtual void selectReceiver(const QString &address) = 0;
  // Whether the passcode matched the receiver's.
  virtual bool confirmPasscode(const QString &code) = 0;
  virtual void disconnectClicked() = 0;
  virtual void cancel() = 0;
  virtual void reconnectClicked() = 0;

private:
  static Factory &factory() {
    static Factory make;
    return make;
  }
};
