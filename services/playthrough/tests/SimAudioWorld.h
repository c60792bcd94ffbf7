// The simulated audio world the play-through tests run over: the built-in
// speaker, the virtual speaker, headphones and a speakerphone's output.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "vuridevices/backend.h"
#include "vuridevices/sim.h"

// Makes that world the device world, with `defaultOutput` as the system's
// output.
inline ::testing::AssertionResult installSimAudioWorld(const char *defaultOutput = "BuiltInSpeakerDevice") {
  static const char world[] = R"({"devices": [], "audio": {"devices": [
  {"uid": "BuiltInSpeakerDevice", "name": "Built-in Output", "builtIn": true,
   "output": {"channels": 2, "volume": 0.6, "mute": 0}},
  {"uid": "VuriHALDevice", "name": "Vuri VSpk Device", "output": {"channels": 2, "volume": 0.2, "mute": 0}},
  {"uid": "headphones", "name": "Headphones", "output": {"channels": 2, "volume": 0.3, "mute": 0}},
  {"uid": "rh66-out", "name": "Vuri RH66 Speaker", "output": {"channels": 1, "volume": 0.5, "mute": 0}}
 ], "defaultOutput": "%1"}})";
  QString error;
  auto backend = vuridev::sim::SimBackend::fromJson(QString(world).arg(defaultOutput).toUtf8(), &error);
  if (!backend)
    return ::testing::AssertionFailure() << error.toStdString();
  vuridev::setDeviceBackend(std::move(backend));
  return ::testing::AssertionSuccess();
}
