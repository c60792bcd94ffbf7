#pragma once

// The camera channel as the scan and positioning threads drive it: PTZ reads
// and moves, the zoom ratio, the HID option command, and the hand-over of a
// target to a positioning run. The service's camera channel implements it;
// the threads call it directly on their own threads.

#include <QString>

class ZivuACChannel {
public:
    virtual ~ZivuACChannel() = default;

    // Serial number of the channel's camera; empty without a camera.
    virtual QString getZIVU81PrimaryZudSN() = 0;
    // Pan and tilt in degrees, zoom as the ratio; a null pointer is not read.
    virtual bool getPTZValue(const QString &sn, float *pan, float *tilt, float *zoom) = 0;
    // The zoom ratio (1.0 the widest view), 0 or below when it cannot be read.
    virtual float readCurrentZoomRatio() = 0;
    // Absolute move: whole degrees and the zoom in tenths.
    virtual bool setPTZRatio(const QString &sn, int pan, int tilt, int zoomTenths, int framing) = 0;
    virtual bool setUSBCmd(const QString &sn, const QString &type, const QString &selector, const QString &value,
                           const QString &valueType) = 0;
    // Relative move of one axis (7 pan, 8 tilt, 9 zoom): the sign of value is
    // the direction, 0 stops.
    virtual void setPTZValue(const QString &sn, int type, int value) = 0;
    // Relative move of all three axes by the signs; (0, 0, 0) stops them.
    virtual void setPTZRelative(const QString &sn, int dPan, int dTilt, int dZoom) = 0;

    // The next positioning run accepts code boxes from min to max pixels.
    virtual void setRunZivuACBBoxRangeOverride(int min, int max) = 0;
    // Starts a positioning run on the target the camera now faces.
    virtual void startRunZivuAC() = 0;
    // Wakes the scan thread.
    virtual void resumeRunZivuACScan() = 0;
};
