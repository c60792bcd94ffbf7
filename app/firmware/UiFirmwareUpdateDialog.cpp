#include "UiFirmwareUpdateDialog.h"

#include <QDebug>
#include <QFile>
#include <RavikZudFWUpdater.h>
#include <utility>

#include "IfFirmwareDownloader.h"

namespace {

// Variants stand ahead of their base names: the first row whose text the
// device name contains wins.
const std::pair<const char *, const char *> kCodeByName[] = {
    {"ZIVU61", "N4M9"},        {"ZIVU63", "N574"},   {"ZIVU81+", "N906"},  {"ZIVU81", "N905"},
    {"Expansion ZIVU", "KN581"}, {"RH45+", "N719"},  {"RH45", "N4R9"},     {"KD42", "N5K8"},
    {"TL46+", "N725"},         {"TL46 Pro", "N726"}, {"TL46", "N4T9"},     {"TL47", "N738"},
    {"TL21", "N763"},          {"TL23", "N764"},     {"RH21 Content", "N787X"}, {"RH21", "N787"},
    {"RH63", "N702"},          {"RH64", "N703"},     {"RH66", "N759"},     {"RHZ57", "M72W"},
    {"RH61 Pro2", "N772"},     {"RH61 Pro3", "N774"}, {"KD61 Pro2", "N582"}, {"KD61 Pro3", "N583"},
    {"RH61 Pro", "N771"},      {"KD61 Pro", "N581"},
};

} // namespace

UiFirmwareUpdateDialog::UiFirmwareUpdateDialog(QWidget *parent) : QDialog(parent) {}

QString UiFirmwareUpdateDialog::firmwareKeyForName(const QString &name, int deviceType) {
  for (const auto &[word, code] : kCodeByName)
    if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
      return QLatin1String(code);
  switch (deviceType) {
  case 20:
    return QStringLiteral("Z3G6");
  case 10:
    return QStringLiteral("Z3T6X");
  default:
    return QStringLiteral("Z3T6");
  }
}

int UiFirmwareUpdateDialog::deviceTypeOfVersion(const QString &version) {
  const QStringList fields = version.split(QLatin1Char('.'));
  return fields.size() < 3 ? 0 : fields[2].left(2).toInt();
}

QString UiFirmwareUpdateDialog::getFirmwareKeyByName(int deviceType) const {
  return firmwareKeyForName(currentDevice.deviceName, deviceType);
}

QString UiFirmwareUpdateDialog::readListValue(const QString &filePath, const QString &code,
                                              const QString &key) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug() << "Can't open the file!";
    return QString();
  }
  auto nextLine = [&file] {
    const QByteArray raw = file.readLine();
    return QString::fromLatin1(raw.constData(), int(qstrnlen(raw.constData(), uint(raw.size()))));
  };
  bool inSection = false;
  while (!file.atEnd()) {
    const QString line = nextLine();
    if (!inSection) {
      inSection = line.contains(QLatin1Char('[')) && line.contains(code);
      continue;
    }
    if (line.contains(key)) {
      const int open = line.indexOf(QLatin1Char('"'));
      const int close = open < 0 ? -1 : line.indexOf(QLatin1Char('"'), open + 1);
      // A value must be quoted: anything else is no value.
      const QString value = close < 0 ? QString() : line.mid(open + 1, close - open - 1);
      qDebug().noquote() << "readConfig" << value;
      return value;
    }
    if (line.contains(QLatin1Char('[')))
      return QString();
  }
  return QString();
}

QString UiFirmwareUpdateDialog::readConfig(const QString &key) const {
  RavikZudFWUpdater *library = RavikZudFWUpdater::getInstance();
  const bool libraryDevice = library->isRavikDevice(currentDevice.productId);
  const QString code =
      libraryDevice ? library->getFirmwareType(currentDevice.productId)
                    : getFirmwareKeyByName(deviceTypeOfVersion(currentDevice.firmwareVersion));
  const char *file = libraryDevice ? kLibraryListFile : kUsbListFile;
  return readListValue(IfFirmwareDownloader::dataFolder() + QLatin1String(file), code, key);
}

QString UiFirmwareUpdateDialog::readExpansionConfig(const QString &key) {
  return readListValue(IfFirmwareDownloader::dataFolder() + QLatin1String(kUsbListFile),
                       QLatin1String(kExpansionCode), key);
}

void UiFirmwareUpdateDialog::onSilentUpdate(QString zudName, QString Url, int ZudId) {
  // No update engine in this build: the request ends at once, as failed.
  qDebug().noquote() << "Silent firmware update of" << zudName << "(device" << ZudId << ") from"
                     << Url << "is not available";
  emit updateFWing(false);
}

void UiFirmwareUpdateDialog::onResetStyleSheet() { compact = true; }
