#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

// One encoded frame or still image handed from the application core to the
// agent. The bytes stay owned by the sender and are valid only during the
// call that carries the record.
struct ipc_frame {
  static constexpr uint32_t kMagic = 0x544F564F; // "OVOT" in memory

  uint32_t magic = kMagic;
  int length = 0;
  int streamIndex = 0; // 0 or 1; -1 for the core's no-picture frame; slot 0..9 for an image
  int value1 = 0;      // width of a video frame; preset id of an image
  int value2 = 0;      // height of a video frame; 0 for an image
  QString cameraId;
  const char *data = nullptr;
};
Q_DECLARE_METATYPE(ipc_frame)
