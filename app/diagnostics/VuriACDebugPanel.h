#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;
class QTextEdit;
class QVBoxLayout;
class QWidget;
class VuriACDebugRunner;

// The developer window's "VuriACApp Debug" section: fields for the QR
// count, camera and PTZ position, a button per runner operation, an output
// log and a help window with the recommended procedure.
class VuriACDebugPanel : public QObject {
  Q_OBJECT
public:
  // The runner talks to the program's web server on appPort and to the
  // calibration service on servicePort (its streams follow it).
  explicit VuriACDebugPanel(quint16 appPort = 36680, quint16 servicePort = 36690, QObject *parent = nullptr);
  void addSection(QVBoxLayout *column, QWidget *content);

  VuriACDebugRunner *runner() const { return tovoacDebugRunner; }
  QString outputText() const;
  QWidget *helpWindow() const { return tovoacDebugHelpWindow; }

  // The actions of the buttons.
  void tovoacRunFullCheck();
  void tovoacRunFullCheckAll();
  void tovoacOpenStream();
  void tovoacCloseApp();
  void tovoacClearLog();
  void tovoacStartAC();
  void tovoacStartACAll();
  void tovoacSetPTZRatio();
  void tovoacReadPTZ();
  void tovoacPollStatus();
  void tovoacPollAppStatus();
  void tovoacGetResult();
  void tovoacGetResultAll();
  void tovoacCollectLogs();
  void tovoacShowHelp();

  // A count field: its number, or the default for text that is not a
  // number or a value below 1.
  static long tovoacDebugIntegerFromField(const QString &text, long defaultValue);
  // A position field: its signed number, or the default for text that is
  // not a number.
  static long tovoacDebugSignedFromField(const QString &text, long defaultValue);
  static QString helpText();

  void tovoacAppendLog(const QString &line);

private:
  void tovoacAppendCompletion(bool ok, const QString &summary);
  long zud() const;

  quint16 appPort;
  quint16 servicePort;
  VuriACDebugRunner *tovoacDebugRunner = nullptr;
  QPointer<QTextEdit> tovoacDebugTextView;
  QLineEdit *tovoacDebugQrField = nullptr;
  QLineEdit *tovoacDebugCameraField = nullptr;
  QLineEdit *tovoacDebugPtzPanField = nullptr;
  QLineEdit *tovoacDebugPtzTiltField = nullptr;
  QLineEdit *tovoacDebugPtzZoomField = nullptr;
  QWidget *tovoacDebugHelpWindow = nullptr;
};
