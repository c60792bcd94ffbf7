// The camera extension's state and the approval window over the service
// registry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <ServiceRegistry.h>

#include <qtwait.h>

#include "CameraExtensionDelegate.h"
#include "CheckAuthViewController.h"
#include "XPCClientManager.h"

using vuri::sys::ServiceRegistry;

namespace {

const QString kService = QString::fromLatin1(XPCClientManager::serviceLabel);
const QString kExtension = QString::fromLatin1(CameraExtensionDelegate::extensionIdentifier);

} // namespace

TEST(CameraExtension, ListingLinesAndVersions) {
  const struct {
    const char *listing;
    qint64 state;
    bool outdated;
    const char *version;
  } cases[] = {
      {"*\t*\tABC\tcom.vuri.Olvane.Razoza.Extension (1.10/5)\tRazoza\t[activated enabled]", 2, false, "1.10"},
      {"*\t*\tABC\tcom.vuri.Olvane.Razoza.Extension (1.08/3)\tRazoza\t[activated enabled]", 2, true, "1.08"},
      {"*\t*\tABC\tcom.vuri.Olvane.Razoza.Extension (1.09/1)\tRazoza\t[activated enabled]", 2, false, "1.09"},
      {"*\t*\tABC\tcom.vuri.Olvane.Razoza.Extension\tRazoza\t[activated enabled]", 2, false, ""},
      {"*\t*\tABC\tcom.vuri.Olvane.Razoza.Extension (1.10/5)\tRazoza\t[activated waiting for user]", 0,
       false, ""},
      {"", 0, false, ""},
  };
  for (const auto &c : cases) {
    const auto listing = CameraExtensionDelegate::parseListing(QString::fromUtf8(c.listing));
    EXPECT_EQ(listing.state, c.state) << c.listing;
    EXPECT_EQ(listing.outdated, c.outdated) << c.listing;
    EXPECT_EQ(listing.version, c.version) << c.listing;
  }
  EXPECT_EQ(CameraExtensionDelegate::compareVersion("1.2", "1.2.0"), 0);
  EXPECT_EQ(CameraExtensionDelegate::compareVersion("1.2", "1.10"), -1);
  EXPECT_EQ(CameraExtensionDelegate::compareVersion("2", "1.99"), 1);
}

TEST(CheckAuthWindow, ButtonsFollowTheApprovalsAndTheWindowClosesItselfOnceBothAreIn) {
  ServiceRegistry::setStatus(kService, ServiceRegistry::Enabled);
  ServiceRegistry::setStatus(kExtension, ServiceRegistry::RequiresApproval);
  CheckAuthViewController *panel = CheckAuthViewController::shared();
  // A window the user can always close.
  panel->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                        Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  panel->show();
  ASSERT_TRUE(vuritest::waitFor([&] { return panel->panelIsOpening(); }));
  EXPECT_FALSE(panel->isAuthAllApproved());
  EXPECT_FALSE(panel->serviceButton()->isEnabled());
  EXPECT_TRUE(panel->extensionButton()->isEnabled());
  EXPECT_FALSE(panel->completeButton()->isVisible());

  // The user approves the extension: the window goes away by itself.
  panel->extensionButton()->click();
  ASSERT_TRUE(vuritest::waitFor([&] { return !panel->isVisible(); }));
  EXPECT_TRUE(panel->isAuthAllApproved());
  EXPECT_FALSE(panel->panelIsOpening());
  EXPECT_EQ(CameraExtensionDelegate::sharedInstance()->getCameraExtensionState(),
            CameraExtensionDelegate::Activated);

  // Shown again while an approval is withdrawn, it can be closed at once.
  ServiceRegistry::setStatus(kService, ServiceRegistry::RequiresApproval);
  panel->show();
  ASSERT_TRUE(vuritest::waitFor([&] { return panel->panelIsOpening(); }));
  EXPECT_TRUE(panel->serviceButton()->isEnabled());
  EXPECT_FALSE(panel->extensionButton()->isEnabled());
  EXPECT_TRUE(panel->close());
  EXPECT_FALSE(panel->panelIsOpening());
}

TEST(CameraExtension, StatusChecksFileTheirDiagnosticMessages) {
  struct Filed {
    int type;
    QString sender, content;
  };
  // The window's first look at both statuses happens as it is made.
  CheckAuthViewController *panel = CheckAuthViewController::shared();
  QList<Filed> filed;
  vcamdiagnostics::setSink([&](int type, const QString &sender, const QString &content) {
    filed.append({type, sender, content});
  });
  ServiceRegistry::setStatus(kService, ServiceRegistry::RequiresApproval);
  ServiceRegistry::setStatus(kExtension, ServiceRegistry::Enabled);
  CameraExtensionDelegate::sharedInstance()->requestActionForReplacingExtension("1.08", "1.10");
  panel->startListeningXPCServiceStatus();
  panel->startListeningExtensionStatus();
  vcamdiagnostics::setSink(nullptr);

  const QString identifier = QString::fromLatin1(CameraExtensionDelegate::extensionIdentifier);
  const QStringList expected = {
      "4|CameraExtension Delegate|old version: 1.08 to new version: 1.10",
      "4|XPC listener|SMAppServiceStatusRequiresApproval",
      "4|CameraExtension Delegate|" + QString::fromUtf8("Camera Extension 已安裝且啟用: ") + identifier,
      "4|Extension listener|CameraExtensionStateActivated",
  };
  QStringList got;
  for (const Filed &f : filed)
    got.append(QString::number(f.type) + '|' + f.sender + '|' + f.content);
  EXPECT_EQ(got.join('\n').toStdString(), expected.join('\n').toStdString());
}
