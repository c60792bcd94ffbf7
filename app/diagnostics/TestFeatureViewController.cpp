#include "TestFeatureViewController.h"

TestFeatureViewController *TestFeatureViewController::shared() {
  static TestFeatureViewController *instance = new TestFeatureViewController;
  return instance;
}
