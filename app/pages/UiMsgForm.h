#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The frameless message strip over the live preview (the remote-access note).
class UiMsgForm : public QWidget {
  Q_OBJECT
public:
  explicit UiMsgForm(QWidget *parent = nullptr);

  void setMessage(const QString &text);
  QString message() const;

private:
  QLabel *label;
};
