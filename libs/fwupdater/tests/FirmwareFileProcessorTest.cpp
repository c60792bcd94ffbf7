#include "FirmwareFileProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

using fwtest::PackageEntry;

namespace {

PackageEntry script(const QByteArray &content) {
  return {QStringLiteral("update/product.sh"), content};
}

struct Verdict {
  bool ok = false;
  QString reason;
};

class FirmwareFileProcessorTest : public ::testing::Test {
protected:
  Verdict check(const QString &family, const QString &package) {
    Verdict verdict;
    QObject::connect(&processor, &FirmwareFileProcessor::processingFinished,
                     [&](bool ok, const QString &reason) { verdict = {ok, reason}; });
    EXPECT_TRUE(processor.setTargetFirmwareType(family));
    processor.processFile(package);
    QObject::disconnect(&processor, nullptr, nullptr, nullptr);
    return verdict;
  }
  QString tar(const QList<PackageEntry> &entries) {
    const QString path = dir.filePath(QStringLiteral("package.tar"));
    fwtest::makeTar(path, entries);
    return path;
  }

  QTemporaryDir dir;
  FirmwareFileProcessor processor;
};

struct PackageCase {
  const char *name;
  const char *family;
  QList<PackageEntry> entries;
  const char *reason;  // empty when the package passes
};

void PrintTo(const PackageCase &c, std::ostream *os) { *os << c.name; }

class PackageCheckTest : public FirmwareFileProcessorTest,
                         public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackageCheckTest, GivesItsVerdict) {
  const QString package = tar(GetParam().entries);
  const Verdict verdict = check(QString::fromLatin1(GetParam().family), package);
  const QString reason = QString::fromLatin1(GetParam().reason);
  EXPECT_EQ(verdict.ok, reason.isEmpty());
  EXPECT_EQ(verdict.reason, reason.endsWith(QLatin1String(" - ")) ? reason + package : reason);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, PackageCheckTest,
    ::testing::Values(
        PackageCase{"Matching", "Q285", {script("PRODUCT=Q285\n")}, ""},
        PackageCase{"FamilyInLowerCase", "P27R", {script("product=p27r\n")}, ""},
        PackageCase{"OtherFamily", "Q285", {script("PRODUCT=Q849\n")}, "Invalid file contents"},
        PackageCase{"NoProductScript", "Q285", {{"update/readme", "Q285"}}, "Invalid file contents"},
        PackageCase{"ProductScriptIsALink", "Q285",
                    {{"update/product.sh", "", "/etc/hostname"}}, "Invalid file contents"},
        PackageCase{"ClimbsOutOfItsFolder", "Q285",
                    {script("Q285"), {"update/../../escaped.sh", "x"}},
                    "Failed to extract update file - "},
        PackageCase{"AbsoluteEntry", "Q285", {script("Q285"), {"/tmp/escaped-absolute.sh", "x"}},
                    "Failed to extract update file - "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FirmwareFileProcessorTest, RefusesWhatIsNotAReadablePackage) {
  const QString missing = dir.filePath(QStringLiteral("missing.tar"));
  EXPECT_EQ(check(QStringLiteral("Q285"), missing).reason,
            QStringLiteral("Invalid update file - ") + missing);

  const QString notTar = dir.filePath(QStringLiteral("plain.bin"));
  QFile file(notTar);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(3000, 'z'));
  file.close();
  EXPECT_EQ(check(QStringLiteral("Q285"), notTar).reason,
            QStringLiteral("Failed to extract update file - ") + notTar);
  // This family's packages are written as they are: any readable file passes.
  EXPECT_TRUE(check(QStringLiteral("N727"), notTar).ok);
  EXPECT_EQ(processor.processedFilePath(), notTar);
  EXPECT_EQ(processor.processedFileMd5(), fwtest::md5Hex(notTar));
}

TEST_F(FirmwareFileProcessorTest, EntriesOutsideThePackageFolderAreNeverWritten) {
  const QString package =
      tar({script("Q285"), {QStringLiteral("update/../../../escaped.sh"), "x"}});
  EXPECT_FALSE(check(QStringLiteral("Q285"), package).ok);
  const QString unpacked = FirmwareUnpackStrategy::generateTempPath(package);
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(unpacked + QStringLiteral("/../../escaped.sh")).absoluteFilePath()));
  EXPECT_FALSE(QFileInfo::exists(unpacked + QStringLiteral("/update/product.sh")));
}

TEST_F(FirmwareFileProcessorTest, UnpacksIntoOneFolderPerPackageThatOnlyTheUserCanEnter) {
  const QString package = tar({script("Q285")});
  ASSERT_TRUE(check(QStringLiteral("Q285"), package).ok);
  const QString unpacked = FirmwareUnpackStrategy::generateTempPath(package);
  EXPECT_EQ(unpacked, FirmwareUnpackStrategy::generateTempPath(package));
  EXPECT_TRUE(QFileInfo::exists(unpacked + QStringLiteral("/update/product.sh")));
  EXPECT_TRUE(unpacked.startsWith(
      QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/')));
  const QFileInfo base(FirmwareUnpackStrategy::tempBaseFolder());
  EXPECT_EQ(base.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

  // The next check clears what earlier checks left.
  QDir().mkpath(FirmwareUnpackStrategy::tempBaseFolder() + QStringLiteral("/firmware_update_old"));
  ASSERT_TRUE(check(QStringLiteral("Q285"), package).ok);
  EXPECT_FALSE(QFileInfo::exists(FirmwareUnpackStrategy::tempBaseFolder() +
                                 QStringLiteral("/firmware_update_old")));
}

TEST_F(FirmwareFileProcessorTest, FamiliesWithoutAnUnpackRuleAreRefused) {
  for (const char *family : {"Q471", "HY74", "Q297", "Unknown", "q285"})
    EXPECT_FALSE(processor.setTargetFirmwareType(QString::fromLatin1(family))) << family;
  EXPECT_TRUE(processor.setTargetFirmwareType(QStringLiteral("L68N")));
}

}  // namespace
