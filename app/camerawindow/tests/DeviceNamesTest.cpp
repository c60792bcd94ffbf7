// The names the device selector shows, one rebuild at a time.
#include <QHash>
#include <gtest/gtest.h>

#include "UiCamera.h"

namespace {

struct Listed {
  const char *device;
  bool claimed; // the firmware updater serves the product
};

struct NamesCase {
  const char *what;
  std::vector<Listed> devices;
  QStringList shown;
  bool suffixShown = false;
};

void PrintTo(const NamesCase &c, std::ostream *os) { *os << c.what; }

class DeviceNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(DeviceNames, ByModelCounter) {
  const NamesCase &c = GetParam();
  QHash<QString, int> counters;
  QStringList shown;
  for (const Listed &listed : c.devices) {
    DeviceInfo device;
    device.deviceName = QLatin1String(listed.device);
    shown << UiCamera::displayName(device, counters, c.suffixShown, "Jabra 75", listed.claimed);
  }
  EXPECT_EQ(shown, c.shown) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceNames,
    ::testing::Values(
        NamesCase{"two of one model", {{"RH61", false}, {"RH61", false}}, {"RH61", "RH61 (2)"}},
        NamesCase{"three, with another model between",
                  {{"KD61", false}, {"ZIVU63", false}, {"KD61", false}, {"KD61", false}},
                  {"KD61", "ZIVU63", "KD61 (2)", "KD61 (3)"}},
        NamesCase{"the HI variant counts with its model", {{"RH63", false}, {"RH63HI", false}}, {"RH63", "RH63 (2)"}},
        NamesCase{"names match exactly", {{"RH61 Pro", false}, {"RH61 Pro2", false}, {"rh61", false}},
                  {"RH61 Pro", "RH61 Pro2", ""}},
        NamesCase{"the content camera's longer name",
                  {{"RH21 Content", false}, {"RH21", false}, {"RH21 Content", false}},
                  {"RH21 Content Camera", "RH21", "RH21 Content Camera (2)"}},
        NamesCase{"unknown models only when the updater serves them",
                  {{"QX9", true}, {"QX9", true}, {"QX8", false}}, {"QX9", "QX9", ""}},
        NamesCase{"the dongle with its paired device", {{"Varerevi", false}, {"Varerevi", false}},
                  {"Varerevi/Jabra 75", "Varerevi (2)/Jabra 75"}, true},
        NamesCase{"the dongle without", {{"Varerevi", false}}, {"Varerevi"}, false}));

} // namespace
