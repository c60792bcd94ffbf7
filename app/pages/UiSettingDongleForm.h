#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include "PageSupport.h"

class IfDongleBT;
class QFrame;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;
class QRegExpValidator;

// The link dongle's page: the paired device with its unpairing, and pairing
// a new one picked from a scan or typed in as a MAC address, with a
// twenty-second window; a one-second watch shows pairings made elsewhere.
class UiSettingDongleForm : public QWidget {
  Q_OBJECT
public:
  enum DonglePageState { PairingListed = 0, Paired = 1, PairingByMac = 2, ConfirmUnpair = 3, Unpaired = 4 };

  explicit UiSettingDongleForm(QWidget *parent = nullptr);
  ~UiSettingDongleForm() override;

  // From the first digit of the name to its end; the whole name without one.
  static QString pairedDeviceSuffix(const QString &name);

  IfDongleBT *dongle = nullptr;
  QTimer scanTimer;
  QTimer checkTimer;
  QTimer addTimer;
  QTimer pairTimer;
  QTimer refreshTimer;
  QMovie *pairingMovie = nullptr;
  QMovie *pairFailedMovie = nullptr;
  QRegExpValidator *hexValidator = nullptr;
  bool dongleChecked = false;
  bool stateAsked = false;  // the watch's read is under way
  bool firstCheckAsked = false;
  bool pairingAsked = false;  // a pairing's state read is under way
  int pairingRound = 0;       // counts pairings started and ended
  bool adding = false;
  int pageState = Paired;
  int dongleState = 0;
  QString pairingName;
  QString deviceName;
  QString devicePath;
  QString deviceSuffix;
  QString pairedName;
  QString pairedMac;

signals:
  void switchToDeviceList();
  void switchToPairingStatus();
  void updateDeviceSuffix(bool shown, QString suffix);
  void sendScanDevice(QString name, QString address);
  void clearBtDeviceList();

public slots:
  void on_unpairButton_clicked();
  void on_unpairButton_pressed();
  void on_unpairButton_released();
  void on_confirmButton_clicked();
  void on_confirmButton_pressed();
  void on_confirmButton_released();
  void on_cancelButton_clicked();
  void on_cancelButton_pressed();
  void on_cancelButton_released();
  void on_scanButton_clicked();
  void on_scanButton_pressed();
  void on_scanButton_released();
  void on_addButton_clicked();
  void on_addButton_pressed();
  void on_addButton_released();
  void onPairDevice(QString name, QString mac);
  void onChangeDevice(QString name, QString path);
  void onScanTimerTick();
  void onCheckTimerTick();
  void onAddTimerTick();
  void onPairTimerTick();
  void onRefreshTimerTick();
  void onSwitchToUnScanStatus();
  void onRevScanDev(QString name, QString mac);
  void onRefreshDongleSetting();
  void on_stopPairingButton_clicked();
  void on_stopPairingButton_pressed();
  void on_stopPairingButton_released();
  void on_pairButton_clicked();
  void on_pairButton_pressed();
  void on_pairButton_released();
  void on_cancelAddingButton_clicked();
  void on_cancelAddingButton_pressed();
  void on_cancelAddingButton_released();
  void on_retryButton_clicked();
  void on_retryButton_pressed();
  void on_retryButton_released();
  void on_lineEdit_textEdited(QString text);
  void on_lineEdit_2_textEdited(QString text);
  void on_lineEdit_3_textEdited(QString text);
  void on_lineEdit_4_textEdited(QString text);
  void on_lineEdit_5_textEdited(QString text);
  void on_lineEdit_6_textEdited(QString text);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  enum View { PairedView, ConfirmView, UnpairedView, MacEntryView, PairingView, PairingFailedView };
  void buildWidgets();
  void showView(View view, bool withName = false);
  void announce(bool shown, const QString &suffix);
  // The pairing of one round, watched by `check` once the dongle took it.
  void startPairing(int round, const QString &mac, QTimer &check);
  void checkPairing(QTimer &check);
  // The watch's reaction to the pairing state it read.
  void onPairingStateWatched();
  void setButtonImage(QPushButton *button, const QString &image);
  void nextField(int index, const QString &text);
  bool isDongle() const;

  QList<QWidget *> groups[5];
  QLabel *pairedDeviceLabel = nullptr;
  QLabel *macAddressLabel = nullptr;
  QLabel *pairingPromptLabel = nullptr;
  QLabel *pairingIconLabel = nullptr;
  QLabel *pairingDeviceNameLabel = nullptr;
  QLabel *pairingDeviceMacLabel = nullptr;
  QPushButton *retryButton = nullptr;
  QPushButton *stopPairingButton = nullptr;
  QLineEdit *fields[6] = {};
  QList<QPushButton *> buttons;
  // Unpair and Scan, for their failure boxes.
  pagesupport::AskedActions asked;
};
