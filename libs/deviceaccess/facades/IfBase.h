#pragma once

#include <QObject>

// The common base of the camera and speakerphone facades.
class IfBase : public QObject {
  Q_OBJECT
public:
  explicit IfBase(QObject *parent = nullptr) : QObject(parent) {}
};
