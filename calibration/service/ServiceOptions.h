#pragma once

// The service's command line: the serial pre-pass, the parser and the
// repair of bad values into defaults.

#include <QString>
#include <QStringList>

#include "VuriACConfig.h"

struct ServiceOptions {
    int qrTargetCount = VuriACConfig::kQrDefaultCount;
    QStringList cameraSNs;  // in order of appearance, at most three
    bool debug = false;
    QString language = VuriACConfig::defaultLanguage();
    bool noBrowser = false;
    quint16 httpPort = VuriACConfig::kHttpPort;
    // Port of the first camera's stream; 0 lets the system choose per camera.
    quint16 mjpegBasePort = VuriACConfig::kMjpegBasePort;

    enum class Outcome { Run, Help, Error };
    struct Parsed {
        Outcome outcome = Outcome::Run;
        QString text;  // the help text, or the parser's error
    };
    // Reads arguments (the first is the program); warnings go to the log.
    static Parsed parse(const QStringList &arguments, ServiceOptions *out);
};

// True when argument is a serial option ("-sn1", "--sn2=VALUE", "---sn3");
// then slot (1 to 3) and value (the text after "=", possibly empty) are set.
bool parseSerialOption(const QString &argument, int *slot = nullptr, QString *value = nullptr);

// The trimmed, lower-cased code with "-" as "_" when supported, else "en_us".
QString normalizeLanguage(const QString &language);

// The target count for a "--qrnum" text: 1 to 5, 4 for 0 or less and for a
// text that is no number, 5 above 5.
int targetQrCountFromText(const QString &text);
