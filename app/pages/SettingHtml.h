#pragma once

#include <QList>
#include <QString>

class QCheckBox;
class QWidget;

// One row of the web settings page, handed over by the settings page.
struct SettingHtmlItem {
  enum Kind { Combo = 1, SliderWithCheck = 2, Slider = 3 };
  QWidget *control = nullptr; // QComboBox for Combo, QSlider otherwise; not owned
  QCheckBox *check = nullptr; // the "automatic" switch of a SliderWithCheck row
  QString title;
  int kind = 0;
};

// The settings page as an HTML fragment for the web UI, one row per item
// in list order. Element ids are the widgets' object names, which the web
// UI sends back with a new value. Texts are copied as they are: the web UI
// inserts the fragment as markup. Reads widget state: GUI thread only.
QString genSettingHtml(const QList<SettingHtmlItem> &items);
