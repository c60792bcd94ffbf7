#pragma once

#include <QString>

// One camera the back end can open.
struct IfCameraInfo {
    int slot = -1;         // position in the list of available cameras
    int deviceIndex = -1;  // position in the camera layer's device list; routes its frames
    QString name;
    QString sn;
    QString path;          // unique id of the capture device
    int pid = -1;

    // openCamera needs both; callers fall back to openFirstCamera otherwise.
    bool isUsable() const { return deviceIndex >= 0 && !path.isEmpty(); }
};
