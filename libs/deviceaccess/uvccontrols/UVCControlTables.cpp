#include "UVCControlTables.h"

// Fields in table order: exposure, brightness, contrast, saturation,
// sharpness, whiteBalance, autoWhiteBalance, absoluteFocus, autoFocus, pan,
// tilt, zoom, powerLineFrequency, backLightCompensation, lowLightCompensation.

const UVCControlTable uvc_controls_kd61 = {
    {1, 4, 4, 0},  {2, 2, 2, 0},   {2, 3, 2, 0},   {2, 7, 2, 0},
    {2, 8, 2, 0},  {2, 10, 4, 0},  {2, 11, 4, 0},  {1, 6, 2, 0},
    {1, 8, 1, 0},  {1, 13, 60, 0}, {1, 13, 60, 1}, {1, 11, 4, 0},
    {2, 5, 2, 0},  {2, 1, 4, 0},   {1, 3, 1, 0},
};

// Both halves read the pan angle on this family.
const UVCControlTable uvc_controls_Q851 = {
    {1, 4, 4, 0}, {4, 2, 2, 0},  {4, 3, 2, 0},  {4, 7, 2, 0},
    {4, 8, 2, 0}, {4, 10, 4, 0}, {4, 11, 4, 0}, {1, 6, 2, 0},
    {1, 8, 1, 0}, {1, 13, 4, 0}, {1, 13, 4, 0}, {1, 11, 4, 0},
    {4, 5, 2, 0}, {4, 1, 4, 0},  {1, 3, 1, 0},
};

const UVCControlTable uvc_controls_rh61pro3 = {
    {1, 4, 4, 0}, {4, 2, 2, 0},  {4, 3, 2, 0},  {4, 7, 2, 0},
    {4, 8, 2, 0}, {4, 10, 4, 0}, {4, 11, 4, 0}, {1, 6, 2, 0},
    {1, 8, 1, 0}, {1, 14, 4, 0}, {1, 15, 4, 0}, {1, 11, 4, 0},
    {4, 5, 2, 0}, {4, 1, 4, 0},  {1, 3, 1, 0},
};

const UVCControlTable uvc_controls = {
    {1, 4, 4, 0}, {3, 2, 2, 0},  {3, 3, 2, 0},  {3, 7, 2, 0},
    {3, 8, 2, 0}, {3, 10, 4, 0}, {3, 11, 4, 0}, {1, 6, 8, 0},
    {0, 0, 0, 0}, {1, 14, 4, 0}, {9, 1, 4, 0},  {1, 11, 4, 0},
    {3, 5, 2, 0}, {3, 1, 4, 0},  {1, 3, 1, 0},
};

const UVCControlTable uvc_controls_px11 = {
    {1, 4, 4, 0},  {4, 2, 2, 0},   {4, 3, 2, 0},   {4, 7, 2, 0},
    {4, 8, 2, 0},  {4, 10, 4, 0},  {4, 11, 4, 0},  {1, 6, 2, 0},
    {1, 8, 1, 0},  {1, 13, 60, 0}, {1, 13, 60, 1}, {1, 11, 4, 0},
    {4, 5, 2, 0},  {4, 1, 4, 0},   {1, 3, 1, 0},
};
