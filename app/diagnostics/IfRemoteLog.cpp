#include "IfRemoteLog.h"

IfRemoteLog::IfRemoteLog(const QString & /*host*/, QObject *parent) : QObject(parent) {}

void IfRemoteLog::send(const QString & /*line*/) {}
