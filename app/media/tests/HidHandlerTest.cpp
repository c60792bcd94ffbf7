// Replaying the receiver's pointer records: scaling, clicks and double
// clicks, the wheel, and records that cannot be read.
#include "HidHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Recorder : public vuriscreen::PointerInjector {
public:
  explicit Recorder(std::vector<std::string> *log) : log_(log) {}
  void move(int x, int y) override { log_->push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
  void button(vuriscreen::Button b, bool down) override {
    log_->push_back(std::string(b == vuriscreen::Button::Left ? "left " : "right ") + (down ? "down" : "up"));
  }
  void wheel(int delta) override { log_->push_back("wheel " + std::to_string(delta)); }

private:
  std::vector<std::string> *log_;
};

// One record: action, x, y, state, cut or padded to `size` bytes.
std::vector<uchar> record(int action, uint32_t x, uint32_t y, int state, int size = 11) {
  std::vector<uchar> r(11, 0);
  r[1] = uchar(action);
  for (int i = 0; i < 4; ++i) {
    r[size_t(2 + i)] = uchar(x >> (24 - 8 * i));
    r[size_t(6 + i)] = uchar(y >> (24 - 8 * i));
  }
  r[10] = uchar(state);
  r.resize(size_t(size), 0);
  return r;
}

class Pointer : public ::testing::Test {
protected:
  Pointer() : handler(nullptr, std::make_unique<Recorder>(&log)) {
    // A 2560x1440 display right of the main screen, pointed at in 1920x1080.
    handler.setScreenInfo(QRect(2560, 0, 2560, 1440), 1920, 1080);
  }
  void send(const std::vector<uchar> &bytes, int count = 1, int type = 1) {
    uchar *copy = new uchar[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), copy);
    handler.handleHidDataCB(type, count, copy, int(bytes.size()));
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log);
    // Moves only position the clicks; the button and wheel lines are what counts.
    std::vector<std::string> kept;
    for (const std::string &s : out)
      if (s.rfind("move", 0) != 0)
        kept.push_back(s);
    return kept;
  }

  std::vector<std::string> log;
  HidHandler handler;
};

TEST_F(Pointer, ScalesIntoTheSharedDisplay) {
  send(record(0, 960, 540, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"move 3840,720"}));
  log.clear();
  send(record(0, 5000, 5000, 2));
  EXPECT_EQ(log, (std::vector<std::string>{"move 5119,1439"})) << "kept inside what is shared";
}

// Whole receiver sequences, each from a closed click window: what the
// desktop gets is exactly what the receiver's user did.
TEST_F(Pointer, ClicksDoubleClicksWheelAndRightButton) {
  const std::vector<uchar> down = record(0, 1, 1, 1), up = record(0, 1, 1, 0);
  const struct {
    const char *what;
    std::vector<std::vector<uchar>> records;
    std::vector<std::string> posted;
  } cases[] = {
      {"click", {down, up}, {"left down", "left up"}},
      {"double click: two press/release pairs",
       {down, up, record(2, 1, 1, 1), up},
       {"left down", "left up", "left down", "left up"}},
      {"triple click", {down, up, down, up, down, up},
       {"left down", "left up", "left down", "left up", "left down", "left up"}},
      {"drag", {down, record(0, 1, 1, 2), up}, {"left down", "left up"}},
      {"a release without a press posts nothing", {up, up}, {}},
      {"right button inside the window", {down, up, record(1, 1, 1, 1), record(1, 1, 1, 0), down, up},
       {"left down", "left up", "right down", "right up", "left down", "left up"}},
      {"wheel", {record(4, 1, 1, 1), record(4, 1, 1, 0), record(4, 1, 1, 7)}, {"wheel 100", "wheel -100"}},
      {"unknown actions post nothing", {record(3, 1, 1, 1), record(9, 1, 1, 0)}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    handler.doubleClickCheck();
    log.clear();
    for (const auto &r : c.records)
      send(r);
    EXPECT_EQ(take(), c.posted);
  }
}

TEST_F(Pointer, ReadsRecordsOfTheirSizeAndRefusesShortOnes) {
  std::vector<uchar> three;
  for (int i = 0; i < 3; ++i) {
    const std::vector<uchar> r = record(0, uint32_t(100 * (i + 1)), 0, 2, 11);
    three.insert(three.end(), r.begin(), r.end());
  }
  send(three, 3);
  EXPECT_EQ(log.size(), 3u) << "33 bytes with a count of 3 are three records";
  log.clear();
  send(record(0, 1, 1, 2, 10));
  send(record(0, 1, 1, 2), 0);
  send(record(0, 1, 1, 2), 1, 3);
  EXPECT_TRUE(log.empty()) << "short records, no count and other HID types do nothing";
}

TEST(PointerBeforeSizes, DoesNothingUntilTheShareToldItsSizes) {
  std::vector<std::string> log;
  HidHandler handler(nullptr, std::make_unique<Recorder>(&log));
  const std::vector<uchar> r = record(0, 10, 10, 2);
  uchar *copy = new uchar[r.size()];
  std::copy(r.begin(), r.end(), copy);
  handler.handleHidDataCB(1, 1, copy, int(r.size()));
  EXPECT_TRUE(log.empty());
}

} // namespace
