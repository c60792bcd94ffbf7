#include "BigData.h"

BigData *BigData::getInstance() {
  static BigData *instance = new BigData;
  return instance;
}

void BigData::receiveCommand(int, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant,
                             QVariant) {}
