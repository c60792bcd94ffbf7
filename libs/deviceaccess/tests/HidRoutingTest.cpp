// Sorting of input reports into the reply buffers and queues of a HID
// interface.
#include <gtest/gtest.h>

#include <vuridevices/backend.h>

#include <cstring>
#include <vector>

#include "MacHidDevice.h"

namespace {

class FakeHid : public vuridev::HidDevice {
public:
  FakeHid(uint32_t productId, QString product) : pid(productId), name(std::move(product)) {}
  std::optional<uint32_t> vendorId() const override { return vuridev::kMakerVendorId; }
  std::optional<uint32_t> productId() const override { return pid; }
  std::optional<QString> product() const override { return name; }
  std::optional<QString> manufacturer() const override { return QString("Vuri"); }
  std::optional<QString> serialNumber() const override { return QString("SN1"); }
  std::optional<uint32_t> locationId() const override { return 0x14200000; }
  uint32_t open() override { return 0; }
  uint32_t close() override { return 0; }
  bool isOpen() const override { return opened; }
  void setInputReportHandler(InputReportHandler) override {}
  bool setReport(vuridev::HidReportType, uint8_t, const uint8_t *, size_t) override {
    return true;
  }

  bool opened = true;  // false: the device has left

private:
  uint32_t pid;
  QString name;
};

std::shared_ptr<MacHidDevice> openDevice(uint32_t pid, const QString &name,
                                         std::shared_ptr<FakeHid> *fake = nullptr) {
  auto hid = std::make_shared<FakeHid>(pid, name);
  if (fake)
    *fake = hid;
  auto device = std::make_shared<MacHidDevice>(hid);
  device->readProperties();
  device->registerHIDMessageBack();
  return device;
}

std::vector<uint8_t> report(uint8_t id, uint8_t tag, const char *text = nullptr) {
  std::vector<uint8_t> r(64, 0);
  r[0] = id;
  r[1] = tag;
  if (text) {
    r.resize(std::max<size_t>(64, 10 + strlen(text) + 1), 0);
    memcpy(r.data() + 10, text, strlen(text));
  }
  return r;
}

void deliver(MacHidDevice &device, const std::vector<uint8_t> &r) {
  device.handleInputReport(r.data(), r.size());
}

}  // namespace

TEST(HidRouting, UnreadReplySurvivesOtherTraffic) {
  auto device = openDevice(2848, "Vuri RH61 Pro3");
  uint8_t out[64];
  deliver(*device, report(9, 0x21));
  deliver(*device, report(5, 0x21));
  ASSERT_TRUE(device->readReport(out, sizeof out));
  EXPECT_EQ(out[0], 9);
  EXPECT_FALSE(device->readReport(out, sizeof out)) << "each reply is read once";

  deliver(*device, report(9, 0x21));
  deliver(*device, report(9, 0x22));
  ASSERT_TRUE(device->readReport(out, sizeof out));
  EXPECT_EQ(out[1], 0x22) << "a second reply replaces the first";
}

TEST(HidRouting, RoutesByTagAndText) {
  const std::string full(130, 'x');
  struct Case {
    std::vector<uint8_t> r;
    bool (MacHidDevice::*reader)(uint8_t *, size_t);
    const char *name;
  };
  const Case cases[] = {
      {report(9, 18), &MacHidDevice::readAILensReport, "AI lens"},
      {report(9, 20), &MacHidDevice::readPresetImageReport, "preset image"},
      {report(9, 0x30, full.c_str()), &MacHidDevice::readPresetImageStateReport, "full text window"},
      {report(9, 19, full.c_str()), &MacHidDevice::readReport, "text chunk stays a reply"},
      {report(9, 0x30, "spkphone coord"), &MacHidDevice::readZivu81CoordReport, "coordinates"},
      {report(9, 16), &MacHidDevice::readISPingReport, "firmware reply"},
      {report(9, 16, full.c_str()), &MacHidDevice::readISPingReport, "firmware record without a zero byte"},
      {report(9, 0x30, "isp_start_ack."), &MacHidDevice::readISPingReport, "firmware ack"},
  };
  for (const Case &c : cases) {
    auto device = openDevice(2848, "Vuri RH61 Pro3");
    deliver(*device, c.r);
    uint8_t out[256] = {};
    EXPECT_TRUE(((*device).*c.reader)(out, sizeof out)) << c.name;
    EXPECT_EQ(out[1], c.r[1]) << c.name;
  }
}

// A reprogrammed camera answers its last status and restarts at once: an
// answer that came before a device left is still read, once, from a reply
// buffer or from the dongle's queue alike.
TEST(HidRouting, AReplyThatCameBeforeTheDeviceLeftIsStillRead) {
  struct Case {
    uint32_t pid;
    const char *name;
    bool (MacHidDevice::*reader)(uint8_t *, size_t);
  };
  const Case cases[] = {
      {2848, "Vuri RH61 Pro3", &MacHidDevice::readISPingReport},
      {2529, "Vuri Link", &MacHidDevice::getReport},
  };
  for (const Case &c : cases) {
    std::shared_ptr<FakeHid> hid;
    auto device = openDevice(c.pid, c.name, &hid);
    uint8_t out[64] = {};
    deliver(*device, report(9, 16));
    hid->opened = false;
    ASSERT_TRUE(((*device).*c.reader)(out, sizeof out)) << c.name;
    EXPECT_EQ(out[1], 16) << c.name;
    EXPECT_FALSE(((*device).*c.reader)(out, sizeof out)) << c.name << ": gone, with nothing more to read";
  }
}

TEST(HidRouting, RemoteKeysAndDongleQueue) {
  uint8_t out[16];
  auto camera = openDevice(2848, "Vuri RH61 Pro3");
  deliver(*camera, report(7, 3));
  ASSERT_TRUE(camera->getRemoteKey(out, sizeof out));
  EXPECT_EQ(out[1], 3);

  auto speakerphone = openDevice(1793, "ZIVU61");
  deliver(*speakerphone, report(7, 3));
  EXPECT_FALSE(speakerphone->getRemoteKey(out, sizeof out)) << "keys of a speakerphone are dropped";

  // The link dongle keeps every report in order.
  auto dongle = openDevice(2529, "Vuri Link");
  deliver(*dongle, report(9, 1));
  deliver(*dongle, report(9, 2));
  ASSERT_TRUE(dongle->getReport(out, sizeof out));
  EXPECT_EQ(out[1], 1);
  ASSERT_TRUE(dongle->getReport(out, sizeof out));
  EXPECT_EQ(out[1], 2);
  EXPECT_FALSE(dongle->getReport(out, sizeof out));
}

TEST(HidRouting, RenamesTheJ11) {
  EXPECT_EQ(openDevice(3057, "Vuri J11")->deviceName(), "ZIVU81+");
  EXPECT_EQ(openDevice(2912, "Vuri J11")->deviceName(), "ZIVU81");
  EXPECT_EQ(openDevice(2912, "Vuri J11")->deviceUniqueID(), "14200000");
}
