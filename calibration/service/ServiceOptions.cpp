#include "ServiceOptions.h"

#include <QCommandLineParser>
#include <QDebug>

namespace {

const char kDescription[] = "VuriACApp QR Code auto positioning service";

// Takes the serial options out of arguments, in order of appearance,
// turning empty, repeated and surplus serials into warnings.
QStringList takeSerialOptions(const QStringList &arguments, QStringList *serials)
{
    QStringList rest;
    if (arguments.isEmpty())
        return rest;
    rest << arguments.first();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        int slot = 0;
        QString value;
        if (!parseSerialOption(argument, &slot, &value)) {
            rest << argument;
            continue;
        }
        if (value.isEmpty() && !argument.contains(QLatin1Char('=')) && i + 1 < arguments.size() &&
            !parseSerialOption(arguments.at(i + 1))) {
            value = arguments.at(++i);
        }
        value = value.trimmed();
        if (value.isEmpty())
            qWarning() << "[VuriACApp] empty -sn" << slot << "value ignored";
        else if (serials->contains(value))
            qWarning() << "[VuriACApp] duplicate camera SN ignored:" << value;
        else if (serials->size() >= VuriACConfig::kMaxCameras)
            qWarning() << "[VuriACApp] extra camera SN ignored:" << value;
        else
            serials->append(value);
    }
    return rest;
}

bool readPort(const QCommandLineParser &parser, const QString &name, quint16 *port)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const uint value = parser.value(name).trimmed().toUInt(&ok, 10);
    if (!ok || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

} // namespace

bool parseSerialOption(const QString &argument, int *slot, QString *value)
{
    QString name = argument;
    QString text;
    const int equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        text = name.mid(equals + 1);
        name.truncate(equals);
    }
    if (!name.startsWith(QLatin1Char('-')))
        return false;
    while (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    if (name.size() != 3 || !name.startsWith(QLatin1String("sn")))
        return false;
    bool ok = false;
    const int number = name.mid(2).toInt(&ok, 10);
    if (!ok || number < 1 || number > VuriACConfig::kMaxCameras)
        return false;
    if (slot)
        *slot = number;
    if (value)
        *value = text;
    return true;
}

QString normalizeLanguage(const QString &language)
{
    const QString code = language.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    return VuriACConfig::supportedLanguages().contains(code) ? code : VuriACConfig::defaultLanguage();
}

int targetQrCountFromText(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok) {
        qWarning() << "[VuriACApp] invalid --qrnum value:" << text << "; using default:"
                   << VuriACConfig::kQrDefaultCount;
        return VuriACConfig::kQrDefaultCount;
    }
    const int count = n <= 0 ? VuriACConfig::kQrDefaultCount : qMin(n, VuriACConfig::kQrMaxCount);
    if (count != n)
        qWarning() << "[VuriACApp] --qrnum out of range:" << n << "; clamped to:" << count;
    return count;
}

ServiceOptions::Parsed ServiceOptions::parse(const QStringList &arguments, ServiceOptions *out)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    const QString languages = VuriACConfig::supportedLanguages().join(QLatin1Char('|'));
    parser.addOptions({
        {QStringLiteral("console"), QStringLiteral("Open or attach a console window for diagnostic logs.")},
        {QStringLiteral("no-browser"), QStringLiteral("Start the local HTTP service without opening a browser.")},
        {QStringLiteral("debug"), QStringLiteral("Enable debug-only Web UI indicators.")},
        {QStringLiteral("qrnum"),
         QStringLiteral("Target QR Code count. Valid range: %1 to %2. Default: %3.")
             .arg(VuriACConfig::kQrMinCount)
             .arg(VuriACConfig::kQrMaxCount)
             .arg(VuriACConfig::kQrDefaultCount),
         QStringLiteral("count"), QString::number(VuriACConfig::kQrDefaultCount)},
        {QStringLiteral("lang"),
         QStringLiteral("Web UI language. Supported: %1. Default: %2.").arg(languages, VuriACConfig::defaultLanguage()),
         QStringLiteral("code"), VuriACConfig::defaultLanguage()},
        {QStringLiteral("sn1"), QStringLiteral("Open only the camera with this serial number as ZUD1."), QStringLiteral("serial")},
        {QStringLiteral("sn2"), QStringLiteral("Open only the camera with this serial number as ZUD2."), QStringLiteral("serial")},
        {QStringLiteral("sn3"), QStringLiteral("Open only the camera with this serial number as ZUD3."), QStringLiteral("serial")},
        // The ports are settings so that tests and a second setup can move them.
        {QStringLiteral("http-port"), QStringLiteral("Port of the local HTTP service. Default: %1.").arg(VuriACConfig::kHttpPort),
         QStringLiteral("port")},
        {QStringLiteral("mjpeg-base-port"),
         QStringLiteral("Port of the first camera stream; 0 lets the system choose. Default: %1.").arg(VuriACConfig::kMjpegBasePort),
         QStringLiteral("port")},
    });

    ServiceOptions options;
    const QStringList rest = takeSerialOptions(arguments, &options.cameraSNs);
    if (!parser.parse(rest))
        return {Outcome::Error, parser.errorText()};
    if (parser.isSet(QStringLiteral("help")))
        return {Outcome::Help, parser.helpText()};
    if (!readPort(parser, QStringLiteral("http-port"), &options.httpPort) ||
        !readPort(parser, QStringLiteral("mjpeg-base-port"), &options.mjpegBasePort))
        return {Outcome::Error, QStringLiteral("invalid port value")};

    options.noBrowser = parser.isSet(QStringLiteral("no-browser"));
    options.debug = parser.isSet(QStringLiteral("debug"));
    if (parser.isSet(QStringLiteral("qrnum")))
        options.qrTargetCount = targetQrCountFromText(parser.value(QStringLiteral("qrnum")));
    if (parser.isSet(QStringLiteral("lang"))) {
        const QString given = parser.value(QStringLiteral("lang")).trimmed();
        options.language = normalizeLanguage(given);
        if (given.toLower().replace(QLatin1Char('-'), QLatin1Char('_')) != options.language)
            qWarning() << "[VuriACApp] unsupported --lang value:" << given << "; using default:"
                       << options.language;
    }
    *out = options;
    return {};
}
