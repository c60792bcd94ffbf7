#pragma once

// Coloured debug lines of the calibration engine: the camera prefix, an ANSI
// colour escape, the items and the reset escape, written to the debug log of
// the "default" category without quotes.

#include <QDebug>
#include <QString>

namespace zivu {

namespace ansi {
constexpr const char *Reset = "\33[0m";
constexpr const char *Grey = "\33[90m";
constexpr const char *Red = "\33[91m";
constexpr const char *Green = "\33[92m";
constexpr const char *Yellow = "\33[93m";
constexpr const char *Blue = "\33[94m";
constexpr const char *Magenta = "\33[95m";
constexpr const char *Cyan = "\33[96m";
constexpr const char *White = "\33[97m";
constexpr const char *DarkYellow = "\33[33m";
constexpr const char *Failure = "\33[91;107m";
constexpr const char *BlackOnYellow = "\33[30;43m";
constexpr const char *GreenBackground = "\33[42m";
constexpr const char *BlueBackground = "\33[44m";
constexpr const char *MagentaBackground = "\33[45m";
}  // namespace ansi

// Items separated by single spaces.
template <typename... Items>
void log(const QString &prefix, const char *colour, const Items &...items)
{
    QDebug line = qDebug().noquote();
    line << prefix << colour;
    (void)(line << ... << items);
    line << ansi::Reset;
}

// The items run together into one text, as some lines are written.
template <typename... Items>
QString joined(const Items &...items)
{
    QString text;
    {
        QDebug out(&text);
        out.nospace().noquote();
        (void)(out << ... << items);
    }
    return text;
}

// "0x%1" with four upper-case hexadecimal digits, as reason bits are shown.
inline QString reasonText(quint32 reason)
{
    return QStringLiteral("0x%1").arg(reason, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace zivu
