// The settings page as the web UI's HTML fragment: exact bytes per row kind.
#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <gtest/gtest.h>

#include "SettingHtml.h"

namespace {

QComboBox *combo(QWidget *page, const char *name, const QStringList &items, int current) {
  auto *box = new QComboBox(page);
  box->setObjectName(QLatin1String(name));
  box->addItems(items);
  box->setCurrentIndex(current);
  return box;
}

QSlider *slider(QWidget *page, const char *name, int min, int max, int value) {
  auto *bar = new QSlider(page);
  bar->setObjectName(QLatin1String(name));
  bar->setRange(min, max);
  bar->setValue(value);
  return bar;
}

QCheckBox *check(QWidget *page, const char *name, Qt::CheckState state) {
  auto *box = new QCheckBox(page);
  box->setObjectName(QLatin1String(name));
  box->setTristate(true);
  box->setCheckState(state);
  return box;
}

std::string html(const QList<SettingHtmlItem> &items) { return genSettingHtml(items).toStdString(); }

const std::string kRowEnd = "</div>\r\n</div>\r\n\r\n";

std::string frame(const std::string &title) {
  return "<div class='SettingRow'>\r\n<div class='SettingTitle'>" + title +
         "</div>\r\n<div class='SettingControl'>\r\n";
}

std::string rangeInput(const std::string &name, int min, int max, int value) {
  return "<input type='range' id='slider_" + name + "' min='" + std::to_string(min) + "' max='" +
         std::to_string(max) + "' value='" + std::to_string(value) +
         "' onchange='document.getElementById(&quot;text_" + name + "&quot;).value=this.value;'";
}

std::string textField(const std::string &name, int value) {
  return "<input type='text' id='text_" + name + "' value='" + std::to_string(value) + "' size='5' disabled>\r\n";
}

std::string checkBox(const std::string &name, const std::string &slider, bool checked) {
  return "<input type='checkbox' id='" + name +
         "' onchange='var bar=document.getElementById(&quot;slider_" + slider +
         "&quot;); if (!this.checked) bar.removeAttribute(&quot;disabled&quot;); else "
         "bar.setAttribute(&quot;disabled&quot;,&quot;disabled&quot;);' " +
         (checked ? "checked>" : ">") + "\r\n";
}

TEST(SettingHtml, EmptyPage) { EXPECT_EQ(html({}), "<div id='setting_page'>\r\n</div>"); }

TEST(SettingHtml, ComboRowsMarkEveryItemWithTheCurrentTextAndCopyTextsUnescaped) {
  QWidget page;
  QList<SettingHtmlItem> items = {
      {combo(&page, "flipCombo", {"Off", "On", "Off"}, 2), nullptr, "Flip <&'>", SettingHtmlItem::Combo},
      {combo(&page, "H264Combo", {"Off", "On"}, 0), nullptr, "H.264", SettingHtmlItem::Combo},
      {combo(&page, "H264Combo2", {}, -1), nullptr, "Empty", SettingHtmlItem::Combo},
      {combo(&page, "odd", {"A"}, 0), nullptr, "Unknown kind", 7},
  };
  EXPECT_EQ(html(items), "<div id='setting_page'>\r\n" + frame("Flip <&'>") +
                             "<select id='flipCombo'>\r\n"
                             "<option value='0' selected>Off</option>\r\n"
                             "<option value='1'>On</option>\r\n"
                             "<option value='2' selected>Off</option>\r\n"
                             "</select>\r\n" +
                             kRowEnd + frame("Empty") + "<select id='H264Combo2'>\r\n</select>\r\n" + kRowEnd +
                             "</div>");
}

TEST(SettingHtml, SliderRowsWithAndWithoutTheAutomaticBox) {
  QWidget page;
  QSlider *sharpness = slider(&page, "sharpnessSlider", 0, 100, 30);
  QSlider *balance = slider(&page, "wbSlider", -5, 10, -3);
  struct Case {
    Qt::CheckState state;
    bool automatic;
  } cases[] = {{Qt::Checked, true}, {Qt::Unchecked, false}, {Qt::PartiallyChecked, false}};
  for (const Case &c : cases) {
    QCheckBox *autoBox = check(&page, "wbAutoCheck", c.state);
    const QList<SettingHtmlItem> items = {
        {sharpness, nullptr, "Sharpness", SettingHtmlItem::Slider},
        {balance, autoBox, "White balance", SettingHtmlItem::SliderWithCheck},
    };
    EXPECT_EQ(html(items), "<div id='setting_page'>\r\n" + frame("Sharpness") + "Off&nbsp;&nbsp;" +
                               rangeInput("sharpnessSlider", 0, 100, 30) + ">\r\n" + textField("sharpnessSlider", 30) +
                               kRowEnd + frame("White balance") + rangeInput("wbSlider", -5, 10, -3) +
                               (c.automatic ? " disabled>\r\n" : " >\r\n") + textField("wbSlider", -3) +
                               checkBox("wbAutoCheck", "wbSlider", c.automatic) + kRowEnd + "</div>")
        << c.state;
    delete autoBox;
  }
}

} // namespace
