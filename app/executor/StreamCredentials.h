#pragma once

#include <QString>

// Stream addresses of network cameras and the passwords inside the stream
// parameters the executor keeps.
//
// The virtual-stream parameters are eight "|"-separated fields: name,
// address, user and password of the first camera, then of the second; the
// SD parameters are a layout followed by ","-separated sources, a network
// source written "host:user:password".

// Percent-encodes each character that would end or split the user-info part
// of an RTSP address ("%", ":", "/", "?", "#", "@"); FFmpeg decodes them again.
QString escapeRtspCredential(const QString &text);

// "rtsp://user:password@host/live_st1" with both credentials escaped, or
// "rtsp://host/live_st1" when the password is empty.
QString rtspStreamAddress(const QString &host, const QString &user, const QString &password);

// The address with its user name and password left out, for log lines.
QString streamAddressForLog(const QString &url);

// The parameters with every password encrypted with the settings cipher,
// decrypted again, or masked for a log line. Empty passwords stay empty.
enum class PasswordForm { Sealed, Opened, Masked };
QString virtualStreamPasswords(const QString &params, PasswordForm form);
QString sdPasswords(const QString &params, PasswordForm form);
