#pragma once

#include <QString>

#include <functional>

class QObject;

// The program's diagnostics (the developer window's message store, its
// stream rate and its USB stream page) live above the device layer, so they
// hand the device layer these operations. Until then the layer's messages go
// nowhere, its stream rate is the store's default (30) and its capture
// sessions are shown nowhere.
namespace devicelayer {

struct DiagnosticStore {
  // type: the store's message type (0 service, 3 HID, 4 UVC).
  std::function<void(int type, const QString &sender, const QString &content)> addMessage;
  std::function<int()> streamFps;
};
void installDiagnosticStore(DiagnosticStore store);

// Called with each capture session that starts and the device index it runs
// for.
using CaptureSessionViewer = std::function<void(QObject *session, int deviceIndex)>;
void installCaptureSessionViewer(CaptureSessionViewer viewer);

}  // namespace devicelayer
