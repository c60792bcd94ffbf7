#pragma once

#include <QString>
#include <QWidget>

// The speakerphone diagnostic page. Its contents are not built yet.
class UiDiagnosticZivuForm : public QWidget {
  Q_OBJECT
public:
  explicit UiDiagnosticZivuForm(QWidget *parent = nullptr) : QWidget(parent) {}

signals:
  void captureCamera(QString folder);
  void ispReboot(bool rebooting);

public slots:
  void onUpdateUiContent() {}
  void onUpdateExpansionZivuDiagnostic() {}
  void onResetStyleSheet() {}
  void onSignalLanguage(int) {}
};
