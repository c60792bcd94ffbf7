#pragma once

#include <QWidget>

// The developer test view. This build has an empty view.
class TestFeatureViewController : public QWidget {
  Q_OBJECT
public:
  static TestFeatureViewController *shared();
  // Whether the window that shows the view is open.
  bool panelIsOpening() const { return isVisible(); }

private:
  TestFeatureViewController() = default;
};
