#pragma once

#include <QString>

// The installation of a checked application package in place of the
// installed application. Only an installation that the settings name
// (`voda_app_info` / `CONFIG` / `installRoot`, or VURI_INSTALL_ROOT), or the
// bundle "<name>.app" that the program runs from, is ever replaced, and only
// while its version can be read. The package is unpacked into a folder made
// for it beside the installation, the old copy is moved into another such
// folder and removed with it once the new one is in place; nothing else
// around the installation is renamed or deleted.
namespace appinstall {

// The installed application that an update may replace, for a program
// running from programFolder; empty when no installation is named.
QString installRoot(const QString &programFolder);
// Its version ("VERSION/UI_TAG_STRING" of Contents/Resources/Version.ini);
// empty when it cannot be read.
QString installedVersion(const QString &root);
// Unpacks archive (a zip holding "Razoza.app", whose version can be read)
// and puts that application in place of root. false, with why, when nothing
// was replaced.
bool installArchive(const QString &archive, const QString &root, QString *why = nullptr);

} // namespace appinstall
