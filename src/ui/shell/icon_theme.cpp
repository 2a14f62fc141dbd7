#include "ui/shell/icon_theme.h"

#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

namespace ostrivane::ui {

void SetUpIconTheme()
{
    // Without this a desktop with no icon theme (a bare X session, a minimal window manager) gets
    // the style's few built-in pictures, which mean something else: a trash can for Cut.
    QIcon::setFallbackThemeName(ShippedIconTheme);

    // The theme lives under share/icons of the system; an XDG_DATA_DIRS that leaves out /usr/share
    // must not lose it.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    dataDirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    for (const QString &dataDir : dataDirs) {
        const QString icons = QDir::cleanPath(dataDir + QStringLiteral("/icons"));
        if (!paths.contains(icons) && QDir(icons).exists())
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
}

} // namespace ostrivane::ui
