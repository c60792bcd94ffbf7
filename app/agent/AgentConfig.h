#pragma once

#include <QString>

#include "ZudAgent.h"

// Where the agent's settings file "httpSettings.ini" lives: beside the
// program in "../Resources/etc", unless the environment variable
// RAZOZA_HTTP_SETTINGS names another one (so a second copy of the program,
// or a test, can serve on ports of its own). Empty when it is missing.
QString agentConfigFile();

// The ports of the agent's local servers, from the group "agent" of the
// settings file: "mjpegPort0" (36681), "mjpegPort1" (36682) and
// "searchUiPort" (36683).
AgentPorts agentPorts();
quint16 searchUiPort();

// Paths in the user's data folder ("Vuri/Vuri_Voda/" under Documents).
QString appPropertyListPath();     // "Razoza.plist"
QString appUpdatedMarkerPath();    // "RAZOZA_UPDATED_FLAG"
