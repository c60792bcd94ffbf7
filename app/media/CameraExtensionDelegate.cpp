#include "CameraExtensionDelegate.h"

#include <QDebug>

CameraExtensionDelegate *CameraExtensionDelegate::sharedInstance() {
  static CameraExtensionDelegate *instance = new CameraExtensionDelegate;
  return instance;
}

void CameraExtensionDelegate::activateCameraExtension() {}

void CameraExtensionDelegate::deactivateCameraExtension() {
  qDebug() << "Camera extension deactivated";
}

void CameraExtensionDelegate::setOnRequestFinishedBlock(std::function<void(int)> block) {
  onRequestFinished = std::move(block);
}

AuthorizationObserver *AuthorizationObserver::sharedInstance() {
  static AuthorizationObserver *instance = new AuthorizationObserver;
  return instance;
}

void AuthorizationObserver::startListeningRTSPAssistantState() {}
