#pragma once

#include <QObject>
#include <QVariant>

// The usage-analytics singleton. This build sends nothing.
class BigData : public QObject {
  Q_OBJECT
public:
  // Created on the first call; never freed.
  static BigData *getInstance();

public slots:
  void receiveCommand(int code, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant,
                      QVariant);

private:
  BigData() = default;
};
