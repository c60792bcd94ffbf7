#pragma once

#include <QString>

// The per-user launch agent of the RTSP assistant, which serves the virtual
// camera's network-stream sources. Its agent file
// (~/Library/LaunchAgents/com.Vuri.Razoza.VirtualCamera.Assistant.plist, with
// "Label" and "ProgramArguments") is installed outside the program; loading
// starts the program it names, unloading stops it.
namespace rtspassistant {

QString agentFilePath();
// False when the agent file is missing or names no program, or the program
// cannot be started. Loading a loaded agent leaves it running.
bool load();
// False when no agent of the label was running.
bool unload();
bool isLoaded();

}  // namespace rtspassistant
