#include "ui/shell/version_text.h"

#include <QSysInfo>

namespace ostrivane::ui {

QString VersionText()
{
    return QString::number(OSTRIVANE_VERSION_MAJOR) + QLatin1Char('.') + QString::number(OSTRIVANE_VERSION_MINOR);
}

namespace {

QString systemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    QString kernel = QSysInfo::kernelType();
    if (!kernel.isEmpty())
        kernel[0] = kernel.at(0).toUpper();
    return kernel;
#endif
}

} // namespace

QString VersionLine()
{
    // Ostrivane began as a 32-bit Windows program and this line said so; it names the system and
    // word size of this build instead, so that it stays true wherever it runs.
    return QLatin1Char(' ') + systemName() + QLatin1Char(' ') + QString::number(QSysInfo::WordSize)
           + QStringLiteral("bit Version ") + VersionText();
}

} // namespace ostrivane::ui
