#include "SettingHtml.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

void openRow(QString &html, const QString &title) {
  html += QStringLiteral("<div class='SettingRow'>") + kCrLf;
  html += QStringLiteral("<div class='SettingTitle'>") + title + QStringLiteral("</div>") + kCrLf;
  html += QStringLiteral("<div class='SettingControl'>") + kCrLf;
}

void comboRow(QString &html, const SettingHtmlItem &item, const QComboBox *combo) {
  // The stream format is changed only on the device's own page.
  if (combo->objectName() == QLatin1String("H264Combo"))
    return;
  openRow(html, item.title);
  html += QStringLiteral("<select id='") + combo->objectName() + QStringLiteral("'>") + kCrLf;
  const QString current = combo->currentText();
  for (int i = 0; i < combo->count(); ++i) {
    const QString text = combo->itemText(i);
    html += QStringLiteral("<option value='") + QString::number(i) +
            (text == current ? QStringLiteral("' selected>") : QStringLiteral("'>")) + text +
            QStringLiteral("</option>") + kCrLf;
  }
  html += QStringLiteral("</select>") + kCrLf + QStringLiteral("</div>") + kCrLf + QStringLiteral("</div>") +
          kCrLf + kCrLf;
}

QString rangeInput(const QSlider *slider) {
  const QString name = slider->objectName();
  return QStringLiteral("<input type='range' id='slider_") + name + QStringLiteral("' min='") +
         QString::number(slider->minimum()) + QStringLiteral("' max='") + QString::number(slider->maximum()) +
         QStringLiteral("' value='") + QString::number(slider->value()) +
         QStringLiteral("' onchange='document.getElementById(&quot;text_") + name +
         QStringLiteral("&quot;).value=this.value;'");
}

QString valueField(const QSlider *slider) {
  return QStringLiteral("<input type='text' id='text_") + slider->objectName() + QStringLiteral("' value='") +
         QString::number(slider->value()) + QStringLiteral("' size='5' disabled>") + kCrLf;
}

void sliderRow(QString &html, const SettingHtmlItem &item, const QSlider *slider) {
  openRow(html, item.title);
  if (item.kind == SettingHtmlItem::Slider) {
    html += QStringLiteral("Off&nbsp;&nbsp;") + rangeInput(slider) + QStringLiteral(">") + kCrLf;
    html += valueField(slider);
  } else {
    // Automatic mode (box set) leaves the slider to the device.
    const bool automatic = item.check && item.check->checkState() == Qt::Checked;
    html += rangeInput(slider) + (automatic ? QStringLiteral(" disabled>") : QStringLiteral(" >")) + kCrLf;
    html += valueField(slider);
    html += QStringLiteral("<input type='checkbox' id='") + (item.check ? item.check->objectName() : QString()) +
            QStringLiteral("' onchange='var bar=document.getElementById(&quot;slider_") + slider->objectName() +
            QStringLiteral("&quot;); if (!this.checked) bar.removeAttribute(&quot;disabled&quot;); else "
                           "bar.setAttribute(&quot;disabled&quot;,&quot;disabled&quot;);' ") +
            (automatic ? QStringLiteral("checked>") : QStringLiteral(">")) + kCrLf;
  }
  html += QStringLiteral("</div>") + kCrLf + QStringLiteral("</div>") + kCrLf + kCrLf;
}

} // namespace

QString genSettingHtml(const QList<SettingHtmlItem> &items) {
  QString html = QStringLiteral("<div id='setting_page'>") + kCrLf;
  for (const SettingHtmlItem &item : items) {
    if (!item.control)
      continue;
    if (item.kind == SettingHtmlItem::Combo) {
      if (const auto *combo = qobject_cast<const QComboBox *>(item.control))
        comboRow(html, item, combo);
    } else if (item.kind == SettingHtmlItem::SliderWithCheck || item.kind == SettingHtmlItem::Slider) {
      if (const auto *slider = qobject_cast<const QSlider *>(item.control))
        sliderRow(html, item, slider);
    }
  }
  return html + QStringLiteral("</div>");
}
