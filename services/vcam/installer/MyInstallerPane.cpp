#include "MyInstallerPane.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include <PropertyList.h>
#include <VirtualZudSettings.h>

#include <cstdio>

namespace plist = vuri::sys::plist;

bool writeVirtualCameraChoice(bool install) {
  const QString path = userVirtualZudSettingsPath();
  const QString folder = QFileInfo(path).absolutePath();
  std::fprintf(stderr, "Get path at: %s\n", qPrintable(folder));
  if (!QDir().mkpath(folder))
    std::fprintf(stderr, "Create dir fail with error: %s\n", "the folder could not be made");
  QVariantMap settings;
  bool readable = true;
  if (QFile::exists(path))
    settings = plist::load(path, &readable);
  bool written = false;
  if (readable) {
    settings.insert(QStringLiteral("virtual_installed"), install);
    settings.insert(QStringLiteral("virtual_enable"), install);
    written = plist::save(path, settings);
  }
  std::fprintf(stderr, "[%s] is write setting success: %d\n", "setVZudCanInstallToPlist",
               written ? 1 : 0);
  return written;
}

MyInstallerPane::MyInstallerPane(QWidget *parent) : QDialog(parent) {
  auto *layout = new QVBoxLayout(this);
  descriptionLabel = new QLabel(tr("This installs the conference equipment suite."));
  descriptionLabel->setWordWrap(true);
  layout->addWidget(descriptionLabel);
  mainAppCheckBox = new QCheckBox(tr("Main application"));
  mainAppCheckBox->setChecked(true);
  mainAppCheckBox->setEnabled(false);
  layout->addWidget(mainAppCheckBox);
  virtualZudCheckBox = new QCheckBox(tr("Install and enable the virtual camera"));
  virtualZudCheckBox->setChecked(true);
  layout->addWidget(virtualZudCheckBox);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(virtualZudCheckBox, &QCheckBox::clicked, this, &MyInstallerPane::checkVZudInstall);
  setWindowTitle(title());
  setVZudCanInstallToPlist();
}

QString MyInstallerPane::title() const { return tr("Virtual camera"); }

void MyInstallerPane::checkVZudInstall(bool checked) {
  canInstall = checked;
  setVZudCanInstallToPlist();
}

bool MyInstallerPane::setVZudCanInstallToPlist() { return writeVirtualCameraChoice(canInstall); }
