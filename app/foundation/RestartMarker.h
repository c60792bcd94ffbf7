#pragma once

#include <QString>

// The restart marker "razoza_reboot" in the data folder: the program writes
// it when started after an update of itself, and the web UI's change poll
// takes it as the signal to reload the page.

QString restartMarkerPath();
// Creates the marker empty, or truncates it when present.
bool writeRestartMarker();
