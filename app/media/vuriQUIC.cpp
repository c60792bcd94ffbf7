#include "vuriQUIC.h"

#include <QDebug>

void vuriQUIC::setClientSenderStatus(bool run) {
  qDebug() << (run ? "vuriQuic : set client sender statue to - run !"
                   : "vuriQuic : set client sender status to - stop !");
}
