#pragma once

// The virtual-camera service's protocol over the platform message channel.
// One channel carries both directions: the client's calls (XPCServerProtocol)
// and the service's call-backs (XPCClientProtocol). Each message is a JSON
// object whose "op" names the method; the arguments are fields of the same
// object, and a frame travels as the message's payload (the receiver owns
// its copy). The two calls with a reply carry an "id" that the service's
// {"op": "reply"} message echoes.

namespace vcamproto {

// Service and client names.
inline constexpr char kServiceLabel[] = "com.Vuri.VirtualCamera.VuriXPCService";
inline constexpr char kServiceVersion[] = "1.0.2";

namespace name {
inline constexpr char kMainProgram[] = "Vuri_Jorvane";
inline constexpr char kRtspAssistant[] = "VuriRTSPAssistant";
inline constexpr char kPlugin[] = "VuriVirtualZud";
inline constexpr char kHalDriver[] = "VuriHALDriver";
} // namespace name

// XPCServerProtocol, in the order of the protocol table.
namespace server {
inline constexpr char kRegisterClient[] = "registerClient"; // identifier, name
inline constexpr char kBroadcast[] = "broadcast";           // text, client
inline constexpr char kBroadcastCoordinates[] = "broadcastCoordinates"; // coordinates, client
inline constexpr char kBroadcastFrameData[] = "broadcastFrameData";     // rowBytes, client
inline constexpr char kBroadcastNV12[] = "broadcastNV12PlannarFrameData";
inline constexpr char kBroadcastNV12MultiStream[] =
    "broadcastNV12PlannarFrameDataForMultiStream"; // device
inline constexpr char kBroadcastYUV[] = "broadcastYUVFrameData"; // width, height
inline constexpr char kBroadcastRtsp[] = "broadcastRtspFrameData"; // width, height, lineSizeY, lineSizeUV
inline constexpr char kBroadcastMultiRtsp[] = "broadcastMultiRtspFrameData"; // ... url
inline constexpr char kBroadcastSmartDirect[] = "broadcastSmartDirectFrameData";
inline constexpr char kGetHelperVersion[] = "getHelperVersion";             // id
inline constexpr char kPrepareForUpdateAndExit[] = "prepareForUpdateAndExit"; // id
inline constexpr char kNotifyServerCameraOn[] = "notifyServerCameraOnByClient"; // client
inline constexpr char kDisconnectFromClient[] = "disconnectFromClient";        // client
inline constexpr char kDisconnectFromServer[] = "disconnectFromServer";
inline constexpr char kBroadcastDefaultOutput[] = "broadcastDefaultOutput"; // objectId
inline constexpr char kReply[] = "reply"; // id, version | ok
} // namespace server

// XPCClientProtocol, in the order of the protocol table.
namespace client {
inline constexpr char kReceiveMessage[] = "receiveMessage";         // text
inline constexpr char kReceiveCoordinates[] = "receiveCoordinates"; // coordinates
inline constexpr char kReceiveFrameData[] = "receiveFrameData";     // rowBytes
inline constexpr char kReceiveNV12[] = "receiveNV12PlannarFrameData";
inline constexpr char kReceiveNV12MultiStream[] = "receiveNV12PlannarFrameDataForMultiStream";
inline constexpr char kReceiveYUV[] = "receiveYUVFrameData";
inline constexpr char kReceiveRtsp[] = "receiveRtspFrameData";
inline constexpr char kReceiveMultiRtsp[] = "receiveMultiRtspFrameData";
inline constexpr char kReceiveSmartDirect[] = "receiveSmartDirectFrameData";
inline constexpr char kReceiveOpenUVCCamera[] = "receiveOpenUVCCamera";
inline constexpr char kReceiveOpenUVCCameraByUniqueID[] = "receiveOPenUVCCameraByUniqueID"; // uniqueId
inline constexpr char kReceiveOpeningCameraByClient[] = "receiveOpeningCameraByClient";    // client
inline constexpr char kReceiveServerDisconnect[] = "receiveServerDisconnect";
inline constexpr char kReceiveDefaultOutputObjectId[] = "receiveDefaultOutputObjectId"; // objectId
} // namespace client

// Frames travel as one payload each; a sender drops a frame while this many
// bytes wait for its peer already, so a slow reader never makes memory grow.
inline constexpr long long kMaxPendingFrameBytes = 24LL * 1024 * 1024;

} // namespace vcamproto
