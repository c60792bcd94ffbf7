#pragma once

#include <QList>
#include <QObject>
#include <QString>

// How a product id is updated.
enum FirmwareUpdateMethod : int32_t {
  UpdateMethodNone = 1,
  UpdateMethodSerialCDC = 2,    // by this library, over the USB CDC serial port
  UpdateMethodEnhancedHID = 3,  // by the main program, over enhanced HID
};

struct FirmwareUpdateInfo {
  quint16 productId;
  QString firmwareKey;
  int32_t updateMethod;
  bool isMedical;
  bool isDualLens;
};

struct FirmwareSupportInfo {
  QString firmwareKey;
  QString minimumVersion;
};

struct FirmwareCheckSizeInfo {
  quint16 productId;
  int32_t chunkSizeType;  // a CDCFWBlockSize
};

// The maker's USB vendor id, fixed at build time.
constexpr int kMakerVendorId = RAVIKZUD_MAKER_VENDOR_ID;

// Compares two dotted firmware versions field by field as numbers over the
// first four fields (missing fields count as 0, and so does a field that is
// not a number). Negative, zero or positive like strcmp.
int compareFirmwareVersions(const QString &a, const QString &b);

// The library's knowledge of the maker's devices: family code, update method
// and serial block size per product id, and minimum installed versions.
// Lookups take the first matching row.
class FirmwareUpdateTool : public QObject {
  Q_OBJECT

public:
  FirmwareUpdateTool();

  bool isSupportFWUpgrade(quint16 productId) const;
  bool isSupportFWUpgradeCDC(quint16 productId) const;
  bool isEnhancedHIDUpgrade(quint16 productId) const;
  bool isMedicalCamera(quint16 productId) const;
  bool isDualLensCamera(quint16 productId) const;
  QString getFirmwareType(quint16 productId) const;  // "Unknown" when not listed
  QString getFirmwareKey(quint16 productId) const;   // empty when not listed
  int getUpdateMethod(const QString &firmwareKey) const;  // 0 when not listed
  int getFirmwareChunkSizeType(quint16 productId) const;  // 1 when not listed
  // True when the family has no minimum or `installedVersion` (a bracketed
  // suffix is ignored) is at least that minimum.
  bool isVersionSupported(const QString &firmwareKey, const QString &installedVersion) const;
  bool isRavikDevice(int vendorId, int productId) const;

private:
  void initializeTable();
  const FirmwareUpdateInfo *findInfo(quint16 productId) const;

  QList<FirmwareUpdateInfo> updateInfoList;
  QList<FirmwareSupportInfo> supportInfoList;
  QList<FirmwareCheckSizeInfo> checkSizeList;
};
