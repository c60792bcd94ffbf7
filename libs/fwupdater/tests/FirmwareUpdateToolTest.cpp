#include "FirmwareUpdateTool.h"

#include <gtest/gtest.h>

namespace {

struct ProductCase {
  int productId;
  const char *type;  // getFirmwareType
  bool serial;
  bool enhancedHid;
  int chunkSizeType;
  bool medical;
  bool dualLens;
};

TEST(FirmwareUpdateToolTest, AnswersPerProductId) {
  const FirmwareUpdateTool tool;
  const ProductCase cases[] = {
      {1328, "Q471", false, false, 1, false, false},
      {1360, "Q460", false, true, 1, false, false},
      {1364, "Q816", false, true, 1, false, false},
      {1367, "P27R", true, false, 0, false, false},
      {1386, "Q285", true, false, 1, false, false},
      {1392, "Q483", true, false, 1, false, true},
      {1381, "HW42", true, false, 1, true, false},
      {1391, "HW53", true, false, 1, true, false},  // serial, but no block-size row
      {4127, "HY74", false, true, 1, true, false},
      {1844, "L64L", true, false, 1, false, false},
      {1369, "Q297", false, true, 1, true, false},
      {3010, "N727", true, false, 2, false, false},
      {1366, "Unknown", false, false, 1, false, false},
      // Only the low 16 bits of a product id count.
      {0x10000 + 1367, "P27R", true, false, 0, false, false},
  };
  for (const ProductCase &c : cases) {
    SCOPED_TRACE(c.productId);
    const quint16 id = quint16(c.productId);
    EXPECT_EQ(tool.getFirmwareType(id), QString::fromLatin1(c.type));
    EXPECT_EQ(tool.isSupportFWUpgradeCDC(id), c.serial);
    EXPECT_EQ(tool.isEnhancedHIDUpgrade(id), c.enhancedHid);
    EXPECT_EQ(tool.getFirmwareChunkSizeType(id), c.chunkSizeType);
    EXPECT_EQ(tool.isMedicalCamera(id), c.medical);
    EXPECT_EQ(tool.isDualLensCamera(id), c.dualLens);
    EXPECT_EQ(tool.isSupportFWUpgrade(id), QLatin1String(c.type) != QLatin1String("Unknown"));
  }
  EXPECT_EQ(tool.getFirmwareKey(1366), QString());
  EXPECT_EQ(tool.getUpdateMethod(QStringLiteral("Q460")), 3);  // the first row with the code
  EXPECT_EQ(tool.getUpdateMethod(QStringLiteral("Z3P7")), 0);
}

TEST(FirmwareUpdateToolTest, RecognisesTheMakersProductLine) {
  const FirmwareUpdateTool tool;
  const std::pair<int, bool> cases[] = {
      {1328, false}, {1361, false}, {1360, true}, {0x0500, true}, {1535, true}, {1536, false},
      {1793, true},  {1841, false}, {1842, true}, {1851, true},   {1852, false}, {4127, true},
      {3010, false},
  };
  for (const auto &[productId, expected] : cases) {
    EXPECT_EQ(tool.isRavikDevice(kMakerVendorId, productId), expected) << productId;
    EXPECT_FALSE(tool.isRavikDevice(kMakerVendorId + 1, productId)) << productId;
  }
}

TEST(FirmwareUpdateToolTest, ComparesVersionsFieldByFieldAsNumbers) {
  const std::tuple<const char *, const char *, int> cases[] = {
      {"1.0.10.3", "1.0.9.1", 1},
      {"1.0.9.1", "1.0.10.3", -1},
      {"1.1.1028", "1.1.1028.0", 0},
      {"0.1.0000.60", "0.1.0.60", 0},
      {"2", "1.9.9.9", 1},
      {"1.x.0.0", "1.0.0.0", 0},          // a field that is not a number counts as 0
      {"1.0.0.0.9", "1.0.0.0.1", 0},      // fields after the fourth do not count
  };
  for (const auto &[a, b, expected] : cases) {
    const int result = compareFirmwareVersions(QString::fromLatin1(a), QString::fromLatin1(b));
    EXPECT_EQ((result > 0) - (result < 0), expected) << a << " vs " << b;
  }
}

TEST(FirmwareUpdateToolTest, KnowsTheMinimumInstalledVersionPerFamily) {
  const FirmwareUpdateTool tool;
  const std::tuple<const char *, const char *, bool> cases[] = {
      {"Q297", "1.1.1028.0 [build 7]", true},
      {"Q297", "1.1.1028", true},
      {"Q297", "1.1.999.9", false},
      {"Q297", "1.2.0.0", true},
      {"P27R", "0.1.0000.60", true},
      {"P27R", "0.1.0000.59", false},
      {"P27R", "0.1.0000.100", true},
      {"Q460", "0.0.0.0", true},
      {"N727", "anything", true},  // no minimum for the family
  };
  for (const auto &[family, version, expected] : cases) {
    EXPECT_EQ(tool.isVersionSupported(QString::fromLatin1(family), QString::fromLatin1(version)),
              expected)
        << family << " " << version;
  }
}

}  // namespace
