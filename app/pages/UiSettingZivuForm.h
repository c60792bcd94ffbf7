#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "PageSupport.h"

class IfPhone;
class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QSlider;

// The audio settings of the ZIVU61 and ZIVU63 speakerphones. Every change
// of a widget is written to the master device at once; Save remembers what
// the widgets show, Cancel writes that back, Factory Default resets the
// device and reads it back twice.
class UiSettingZivuForm : public QWidget {
  Q_OBJECT
public:
  explicit UiSettingZivuForm(QWidget *parent = nullptr);
  ~UiSettingZivuForm() override;

  // Saved values, in the order gain, echo cancellation, noise suppression,
  // keyboard noise suppression, phone-in jack, expansion mic mute, sleep
  // timer, ceiling mount.
  int saved[8] = {};

signals:
  void setFactoryDefault();

public slots:
  void on_defaultButton_pressed();
  void on_cancelButton_pressed();
  void on_saveButton_pressed();
  void on_defaultButton_released();
  void on_cancelButton_released();
  void on_saveButton_released();
  void on_gainCombo_currentIndexChanged(int index);
  void on_aecCombo_currentIndexChanged(int index);
  void on_kbPaperCombo_currentIndexChanged(int index);
  void on_phoneInJackCombo_currentIndexChanged(int index);
  void on_expansionMicMuteCombo_currentIndexChanged(int index);
  void on_wallPowerSleepCombo_currentIndexChanged(int index);
  void on_ceilingMountCombo_currentIndexChanged(int index);
  void on_saveButton_clicked();
  void on_cancelButton_clicked();
  void on_defaultButton_clicked();
  void onDeviceAdd();
  void onChangeDevice(QString name);
  void onResetStyleSheet();
  void onNoiseHorizontalSliderValueChange(int value);
  void onNoiseSuppressionEditTextChange(QString text);
  void onloadZivuSetting();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildWidgets();
  void loadSettings();
  bool isZivu() const;
  QComboBox *combo(int setting) const;
  void setButtonImage(QPushButton *button, const QString &image);

  // `write` of the value `control` shows (nullptr: of no control) on the
  // shown device's own worker (the current device, as the master names it),
  // after the writes asked before it; then `done` here. A write the device
  // failed or did not take puts the control back to the device's value and
  // shows the page's failure box for `action` while the page is on screen.
  void writeLater(QWidget *control, const QString &action, std::function<int(IfPhone &)> write,
                  std::function<void()> done = {});
  // The controls' values of the device, and the actions the user asks here.
  pagesupport::DeviceValues deviceValues;
  pagesupport::AskedActions asked;
  // Shared with the writes on the device's worker.
  std::shared_ptr<IfPhone> phone;
  QString deviceName;
  QStringList itemLists[7];
  QSlider *noiseHorizontalSlider = nullptr;
  QLineEdit *noiseSuppressionEdit = nullptr;
  QComboBox *gainCombo = nullptr;
  QComboBox *aecCombo = nullptr;
  QComboBox *kbPaperCombo = nullptr;
  QComboBox *phoneInJackCombo = nullptr;
  QComboBox *expansionMicMuteCombo = nullptr;
  QComboBox *wallPowerSleepCombo = nullptr;
  QComboBox *ceilingMountCombo = nullptr;
  QFrame *expansionMicMuteFrame = nullptr;
  QFrame *wallPowerSleepFrame = nullptr;
  QFrame *ceilingMountFrame = nullptr;
  QPushButton *defaultButton = nullptr;
  QPushButton *saveButton = nullptr;
  QPushButton *cancelButton = nullptr;
};
