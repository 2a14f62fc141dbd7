/*
 * Compares a file's size with a limit for its kind before the file is read, and builds the refusal
 * message.
 */
#include "foundation/file_limits.h"

#include <QFileInfo>

namespace ostrivane::foundation {

namespace {

// Sizes for people: whole mebibytes, or bytes below one.
QString sizeText(qint64 bytes)
{
    // Whole mebibytes print without decimals: 64 << 20 gives "64 MB".
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    // Any other size of at least one mebibyte is shown to one decimal: 1,572,864 bytes gives "1.5
    // MB".
    if (bytes >= (qint64(1) << 20))
        return QStringLiteral("%1 MB").arg(double(bytes) / double(qint64(1) << 20), 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

Status CheckFileSize(const QString &path, qint64 limit, const QString &kind)
{
    const QFileInfo info(path);
    // A file of exactly limit bytes passes.
    if (!info.isFile() || info.size() <= limit)
        return Status::success();
    return Status::failure(QStringLiteral("The %1 %2 is %3, more than the %4 any %1 can be; it is not read.")
                               .arg(kind, path, sizeText(info.size()), sizeText(limit)));
}

} // namespace ostrivane::foundation
