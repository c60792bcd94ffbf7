#pragma once

#include <QtGlobal>

class UVCZud;

// The 16-bit status word of a camera (extension 1, selector 11). Devices
// whose model name contains "QW" refuse the read.
namespace CameraStatusWord {

enum Bit : quint16 {
  VideoInUse = 1u << 0,
  ChainedAudio1 = 1u << 2,
  ChainedAudio2 = 1u << 5,
  AudioNotConnected = 1u << 8,  // also: an HDMI input is present
  MiracastInput = 1u << 9,
  BluetoothConnected = 1u << 11,
};

// False when the device does not answer.
bool read(UVCZud *zud, quint16 *word);

}  // namespace CameraStatusWord
