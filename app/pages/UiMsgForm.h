#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A frameless strip with one bold label that the camera window lays over its
// video to show a short notice (the remote-access note), on a translucent
// light-blue band.
class UiMsgForm : public QWidget {
  Q_OBJECT
public:
  explicit UiMsgForm(QWidget *parent = nullptr);

  void setMessage(const QString &text);
  QString message() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QLabel *labelMsg;
};
