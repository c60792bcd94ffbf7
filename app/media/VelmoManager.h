#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <velmo/velmo.h>

Q_DECLARE_METATYPE(EXP_VELMO_DISCOVER_INFO_T)

// The one place where the mirroring library's callbacks enter the program.
// The library calls back on its own threads; each callback becomes a signal
// of the same name, so receivers living on the GUI thread get them queued.
class VelmoManager : public QObject {
  Q_OBJECT
public:
  // The process-wide bridge; the first call starts the library.
  static VelmoManager *instance();

  // Stops everything the library runs for the sending side.
  void stopAll();

signals:
  void handleMulticastDiscoverDataCB(EXP_VELMO_DISCOVER_INFO_T info);
  void handleControlMsgDisconnectCB();
  void handleControlMsgCmdReqStartMirrorReplyClientCB(QString ack);
  void handleControlMsgCmdAckStartMirrorClientCB(QString ack, int width, int height, int fps);
  void handleControlMsgCmdReqRemoteStopMirrorClientCB();
  void handleControlMsgCmdHidPluginClientCB(QString type);
  void handleControlMsgCmdHidUnplugClientCB(QString type);
  void handleControlMsgCmdSplitScreenChangeClientCB(int splitScreen, int width, int height, int fps);
  void handleControlMsgCmdSendPasscodeClientCB(QString passcode);
  void handleVideoMsgDisconnectCB();
  void handleAudioMsgDisconnectCB();
  void handleHidMsgConnectCB(int index);
  void handleHidMsgDisconnectCB(int index);
  // Pointer records; the receiving slot owns `data` and frees it with delete[].
  void handleHidDataCB(int hidType, int count, uchar *data, int length);

private:
  VelmoManager();
  void init();
};
