#include "CheckAuthViewController.h"

CheckAuthViewController *CheckAuthViewController::shared() {
  static CheckAuthViewController *instance = new CheckAuthViewController;
  return instance;
}
