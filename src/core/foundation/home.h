#pragma once
// The home folder: every file the program keeps beside itself (logs, settings,
// exports, temporary downloads) lives below one folder, chosen once at start-up.

#include <QString>
#include <QStringList>

namespace velomark {

// Chooses the home folder: `explicitDir` when not empty, else $VELOMARK_HOME,
// else the program's own folder when it is writable and not a system one (below /usr,
// /bin or /sbin), else ~/.local/share/velomark.
// The folder is created when missing. Returns the absolute path (with '/').
QString chooseHomeDir(const QString& explicitDir = {});

// Sets the home folder for this process (absolute, created when missing).
void setHomeDir(const QString& dir);

// The home folder, absolute, without a trailing '/'. Chooses it with
// chooseHomeDir() on first use when nobody set it.
QString homeDir();

// `relative` resolved against the home folder ("settings/address.ini" → "/home/x/settings/address.ini").
QString homePath(const QString& relative);

// Options every program takes: "--home DIR" and "--locale NAME" (also "--home=DIR",
// "--locale=NAME"). Applies them (home folder and locale) and returns the
// arguments without them. The home folder is applied even when no option names it.
QStringList applyCommonOptions(const QStringList& args);

} // namespace velomark
