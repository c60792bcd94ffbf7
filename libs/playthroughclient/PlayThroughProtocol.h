#pragma once

// The messages between the play-through helper and its clients (the main
// program and the play-through agent) over the platform's message channel.
// Each message is {"op", "client": name, "id": identifier, "text", "value"}
// with binary audio as the payload. The helper answers the relays with the
// same op names, "id" being the identifier of the client that caused them.

namespace pth {

constexpr const char *kServiceLabel = "com.vuri.Audio.PlayThroughHelper";
constexpr const char *kHelperVersion = "1.0.5";

// Client names.
constexpr const char *kMainProgramName = "Vuri_Jorvane";
constexpr const char *kAgentName = "AudioPlayThrough";
constexpr const char *kVSpkDeviceName = "Vuri VSpk Device";
constexpr const char *kUnknownName = "(unknown)";

namespace op {
// Client to helper.
constexpr const char *Register = "register";
constexpr const char *Disconnect = "disconnect";
constexpr const char *DisconnectFromHelper = "disconnectFromHelper";
constexpr const char *Version = "version";
constexpr const char *PrepareForUpdate = "prepareForUpdate";
// Both ways: the request, then the relay of it.
constexpr const char *Message = "message";
constexpr const char *StartPlayThrough = "startPlayThrough";
constexpr const char *StopPlayThrough = "stopPlayThrough";
constexpr const char *ChangedDevice = "changedDevice";
constexpr const char *DeviceRemoved = "deviceRemoved";
constexpr const char *DeviceAdded = "deviceAdded";
constexpr const char *PlaySoundsDevice = "playSoundsDevice";
constexpr const char *MicrophoneData = "microphoneData";
constexpr const char *DefaultOutput = "defaultOutput";
constexpr const char *Registered = "registered";
constexpr const char *AudioBuffer = "audioBuffer";
// Helper to client only.
constexpr const char *DisconnectFromClient = "disconnectFromClient";
constexpr const char *DisconnectFromServer = "disconnectFromServer";
} // namespace op

} // namespace pth
