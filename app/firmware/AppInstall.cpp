#include "AppInstall.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "IfIniSettings.h"
#include "PackageArchive.h"

namespace appinstall {

namespace {

const char kBundleSuffix[] = ".app";
const char kPackagedApplication[] = "Razoza.app";

bool fail(QString *why, const QString &reason) {
  if (why)
    *why = reason;
  return false;
}

} // namespace

QString installRoot(const QString &programFolder) {
  QString named = qEnvironmentVariable("VURI_INSTALL_ROOT");
  if (named.isEmpty())
    named = IfIniSettings()
                .value(QStringLiteral("voda_app_info"), QStringLiteral("CONFIG"), QStringLiteral("installRoot"))
                .toString();
  if (!named.isEmpty())
    return QDir::isAbsolutePath(named) ? QDir::cleanPath(named) : QString();
  // A bundled program runs from "<name>.app/Contents/MacOS"; any other
  // folder (a build tree, a checkout) is no installation.
  const QFileInfo macos(QDir::cleanPath(programFolder));
  const QFileInfo contents(macos.path());
  const QFileInfo bundle(contents.path());
  if (macos.fileName() != QLatin1String("MacOS") || contents.fileName() != QLatin1String("Contents") ||
      !bundle.fileName().endsWith(QLatin1String(kBundleSuffix)))
    return QString();
  return bundle.absoluteFilePath();
}

QString installedVersion(const QString &root) {
  if (root.isEmpty())
    return QString();
  const QString file = root + QStringLiteral("/Contents/Resources/Version.ini");
  if (!QFileInfo(file).isFile())
    return QString();
  return QSettings(file, QSettings::IniFormat).value(QStringLiteral("VERSION/UI_TAG_STRING")).toString().trimmed();
}

bool installArchive(const QString &archive, const QString &root, QString *why) {
  if (root.isEmpty())
    return fail(why, QStringLiteral("no installation folder is named"));
  if (installedVersion(root).isEmpty())
    return fail(why, QStringLiteral("the installed application's version cannot be read: ") + root);
  const QFileInfo target(root);
  const QString beside = target.absolutePath() + QStringLiteral("/.") + target.fileName();
  // Unpacked beside the installation, so that it moves in place on the same
  // file system; the folder and what is left in it go with this object.
  QTemporaryDir staging(beside + QStringLiteral(".update-XXXXXX"));
  if (!staging.isValid())
    return fail(why, QStringLiteral("cannot make a folder beside ") + root);
  QString reason;
  if (!packagearchive::extractInto(packagearchive::Format::Zip, archive, staging.path(), &reason))
    return fail(why, reason);
  const QString fresh = staging.path() + QLatin1Char('/') + QLatin1String(kPackagedApplication);
  // An application without a readable version could never be updated again.
  if (installedVersion(fresh).isEmpty())
    return fail(why, QStringLiteral("the package holds no application whose version can be read"));
  QTemporaryDir aside(beside + QStringLiteral(".previous-XXXXXX"));
  if (!aside.isValid())
    return fail(why, QStringLiteral("cannot make a folder beside ") + root);
  const QString old = aside.path() + QLatin1Char('/') + target.fileName();
  if (!QDir().rename(root, old))
    return fail(why, QStringLiteral("the installed application cannot be moved aside"));
  if (QDir().rename(fresh, root))
    return true;
  if (QDir().rename(old, root))
    return fail(why, QStringLiteral("the new application cannot be put in place; the installed one stays"));
  // Neither copy is in place: the old one is kept where it is.
  aside.setAutoRemove(false);
  return fail(why, QStringLiteral("the new application cannot be put in place; the installed one is kept in ") + old);
}

} // namespace appinstall
