#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

// Reads the counters of the virtual microphone's shared block.
class PrivateMicInjectionProbe {
public:
  // "VMic buffer: writeCalls=… dropped=…", or "VMic test: shared buffer
  // unavailable" for a missing, foreign, short or older block.
  static QString currentStatusText();
};

// The developer window's check of the private microphone path: a 3-second
// 440 Hz tone in 150 chunks of 20 ms goes through the play-through helper to
// the agent, which writes it into the virtual microphone's block.
class VMicPrivatePathTest : public QObject {
  Q_OBJECT
public:
  static constexpr int kChunks = 150;
  explicit VMicPrivatePathTest(QObject *parent = nullptr);

  // Adds the "Helper Service" rows to a column of the window.
  // The "Helper Service" section: its title, the service row and status
  // label the window makes (when given), the tone row and the test texts.
  void addSection(QVBoxLayout *column, QWidget *content, QLayout *serviceRow = nullptr,
                  QWidget *serviceStatus = nullptr);

  void startVMicPrivatePathTest();
  void stopVMicPrivatePathTest();
  void checkVMicPrivatePathBuffer();
  void handleVMicPrivatePathTestTimer();
  // The next 960 samples (1920 bytes) of the tone; the phase carries on.
  QByteArray generateVMicTestToneChunk();
  void finishVMicTestWithMessage(const QString &text);
  void updateVMicTestStatusText(const QString &text = QString());
  void updateVMicBufferStatusText(const QString &text = QString());
  void updateVMicBufferSnapshotStatus();

  QString statusText() const { return status; }
  QString bufferText() const { return bufferStatus; }
  int remainingChunks() const { return vmicTestRemainingChunks; }
  bool isRunning() const { return vmicTestTimer != nullptr; }

private:
  QTimer *vmicTestTimer = nullptr;
  double vmicTestPhase = 0.0;
  int vmicTestRemainingChunks = 0;
  QString status = QStringLiteral("VMic test: idle");
  QString bufferStatus = QStringLiteral("VMic buffer: idle");
  QLabel *vmicTestStatusLabel = nullptr;
  QLabel *vmicBufferStatusLabel = nullptr;
};
