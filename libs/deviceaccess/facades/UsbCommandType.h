#pragma once

#include <QList>
#include <QString>

// The option command type words of the option engine, recognised by
// case-sensitive tests: "NONE", "UVC", "UVCX<n>", "UVCOI", "HIDO", "HIDVO",
// "HIDX<n>", "HIDVX<n>", "HIDVG", and "HID"/"HIDV" (audio-side feature items).
// "HIDV…" words speak to the HID interface of the video function (mode 0),
// the others to that of the audio function (mode 1).
struct OptionSizeEntry {
  QString kind;
  int selector;
  int size;  // bytes
};

struct CommandEntry {
  QString name;
  QString kind;
  int selector;
  int size;
};

// Sizes of the values that are not one byte.
const QList<OptionSizeEntry> &optionSizeTable();
// Named commands whose support can be probed ("REBOOT", "GETLOG").
const QList<CommandEntry> &commandTable();
