#pragma once

// Records and enumerations of the calibration vision library, shared with
// every program that links it. There is exactly one declaration of each, so
// vectors of them can cross the library boundary safely.

#include <cstdint>

#include <opencv2/core/types.hpp>

// Version of a decoded marker code: 1 when its text also holds the model
// token, 0 otherwise. Selects the marker geometry and whether marks are read.
using CodeVer = uint32_t;

// Analysis depth of the marker analyser. Bit 0 reads the marks below a code,
// bit 1 runs the logo step and the pose.
enum ScanMode : int32_t {
    SCAN_QR_ONLY = 0,
    SCAN_QR_MARK = 1,
    SCAN_QR_LOGO = 2,
    SCAN_FULL = 3,
};

// Device side read from the orientation marks (numbering of ACSync::mVuriSide);
// -1 means that no orientation was read.
using CodeOrient = int32_t;

// One accepted marker code of a frame.
struct VuriCode {
    cv::Point2d Corners[4];  // frame pixels: top-left, top-right, bottom-right, bottom-left
    double Yaw = 0;          // absolute yaw against the camera in degrees, 0 when unsolved
    CodeVer Ver = 0;
};

// Position of the code's device relative to the camera, one per pose solution.
// Lengths in centimetres, angles in degrees.
struct ZiviriCoord {
    double X = 0;
    double Y = 0;
    double Z = 0;
    double L = 0;
    double OP = 0;
    double Distance = 0;
    double Pan = 0;
    double Tilt = 0;
    double Zoom = 0;
    int32_t DevOrder = -1;
    int32_t Orient = -1;
    int32_t Ver = 0;
    int32_t Depth = 0;
    // Owned by the caller: the library never computes them, records it creates
    // carry 0 and records it fills keep the caller's values.
    double Yaw = 0;
    double Pitch = 0;
    double Roll = 0;
};

// Reason bits of ACSync::GetCalQuality; up to 0x00FF warnings, from 0x0100 errors.
enum CalQualityReason : uint32_t {
    WLL_LOS_WRN = 0x0010,
    CODE_SID_WRN = 0x0020,
    RECL_DFT_WRN = 0x0040,
    ZOOM_IN_WRN = 0x0080,
    NO_CODE_ERR = 0x0100,
    NO_VURI_ERR = 0x0200,
    ZOOM_OUT_ERR = 0x0400,
    ZOOM_IN_ERR = 0x0800,
    RECL_DFT_ERR = 0x1000,
    CODE_SID_ERR = 0x2000,
    CODE_ROLL_ERR = 0x4000,
};

// First pose solution: rotation vector (radians) and the code centre in
// camera coordinates (centimetres).
struct PoseEstimate {
    double Rx = 0, Ry = 0, Rz = 0;
    double Tx = 0, Ty = 0, Tz = 0;
};

// Camera position in the device frame, centimetres.
struct WorldCoord {
    double X = 0, Y = 0, Z = 0;
};

// Overlay points of a pose, projected into the frame (pixels).
struct EnvtPoints {
    cv::Point2d Axes[4];
    cv::Point2d Base[4];
    cv::Point2d Side[1];
    cv::Point2d Outline[8];
    cv::Point2d Grid[25];
    cv::Point2d DevOrderMarks[5][8];
    cv::Point2d OrientMarks[4][8];
};

// Square crops that the object detector cuts from a frame; combined as bits.
enum CropMode : int {
    CROP_CENTER = 1,
    CROP_START = 2,
    CROP_END = 4,
};

// One detection of one frame: box in frame pixels and its bounds on the
// camera's viewing sphere in degrees.
struct DetRes {
    uint32_t seq = 0;
    int32_t type = 0;
    double score = 0;
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double lonMin = 0, latMin = 0, lonMax = 0, latMax = 0;
    double area = 0;
};

// One object of the running list of a scan, a region of the viewing sphere.
struct EqrObj {
    uint32_t id = 0;
    uint32_t seq = 0;
    int32_t type = 0;
    double score = 0;
    double lonMin = 0, lonMax = 0, lonCx = 0, lonW = 0;
    double latMin = 0, latMax = 0, latCy = 0, latH = 0;
    double area = 0;
};
