#include "IfRemoteStream.h"

IfRemoteStream::IfRemoteStream(FrameCallback, int, int) {}

void IfRemoteStream::enableRtspVirtualCamera(bool, const QString &) {}
