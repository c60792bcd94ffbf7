#pragma once

#include <QString>

// The text with secrets replaced by "***": values of password, passwd, pwd,
// secret, token, api_secret and access-code keys in "key=value",
// "key: value" and JSON "key":"value" forms, and the password of a URL's
// user info ("scheme://user:***@host"). Used on whatever leaves the program
// as a log line or lands in a troubleshooting bundle.
QString maskSecrets(const QString &text);
