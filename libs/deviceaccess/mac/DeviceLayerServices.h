#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include "ApplicationServiceHooks.h"

class QObject;

// What the camera back end asks of its neighbours: the virtual-camera and
// play-through service clients, the diagnostic message store, the firmware
// updater's product tables and the application services. Kept in one place
// so the back end does not depend on how those are reached.
namespace devicelayer {

// Message types of the diagnostic message store.
enum MessageType { MessageService = 0, MessageHid = 3, MessageUvc = 4 };

// Virtual-camera service client.
void vcamBroadcastMessage(const QString &text);
void vcamBroadcastClientWillDisconnect();
void vcamBroadcastMultiStreamFrame(const QByteArray &frame,
                                   const QString &serialNumber);
void vcamRegisterClient(const QString &name);
// Texts the service is sent from the process's fatal-signal handler.
void vcamSetFatalSignalTexts(const QStringList &texts);
void vcamEnsureCurrent(const QString &label,
                       std::function<void(bool updated, QString version)> done);
bool vcamInstallHelper();

// Play-through helper client.
void playThroughNotifyDeviceAdded(const QString &deviceName);
void playThroughNotifyDeviceRemoved(const QString &deviceName);
void playThroughSetPlaySoundsDevice(const QString &deviceName);
void playThroughSetVirtualAudioEnable(int enable);
bool playThroughVirtualAudioEnabled();
void playThroughUnregister();
void playThroughRegister();
void playThroughEnsureCurrent(std::function<void(bool updated, QString version)> done);
bool playThroughInstallHelper();

// Privileged helpers and the user's choice of the virtual devices.
bool isUserEnableVirtualInstall();
bool isAudioHelperInstall();
bool isCameraHelperInstall();
// Runs `granted` only when the user gives the right to install helpers.
void createUserAuth(std::function<void()> granted);

// Diagnostic message store and developer window.
void addDiagnosticMessage(MessageType type, const QString &sender,
                          const QString &content);
int diagnosticStreamFps();
// The developer window's USB stream page previews the camera whose capture
// session starts, and its PTZ probes drive that camera.
void handCaptureSessionToTestWindow(QObject *session, int deviceIndex);

// Shared virtual-camera settings: the smart director is switched on.
bool smartDirectorEnabled();

// Firmware updater's product tables.
bool isRavikDevice(int productId);
QString firmwareType(int productId);
bool supportsEnhancedHIDUpdate(int productId);

// Application services (isMacBookAirWithIntel with the hooks that answer it).
void setVZudActivate(bool on);
void setVAudioActivate(bool on);
void pushCurrentVDeviceState();

}  // namespace devicelayer
