/*
 * Gives a whole file's bytes as one view: mapped when possible, otherwise copied in a single read.
 * The destructor unmaps any mapping.
 */
#include "store/file_bytes.h"

#include <QFileInfo>

namespace ostrivane::store {

FileBytes::FileBytes(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        // A missing file counts as empty; only an existing file that cannot be opened fails.
        m_failed = QFileInfo::exists(path);
        return;
    }
    const qint64 length = m_file.size();
    if (length <= 0)
        return;
    if (uchar *map = m_file.map(0, length)) {
        m_map = map;
        m_view = QByteArrayView(reinterpret_cast<const char *>(map), length);
    } else {
        m_copy = m_file.readAll();
        m_view = m_copy;
        m_failed = m_copy.size() != length;
    }
}

FileBytes::~FileBytes()
{
    if (m_map)
        m_file.unmap(m_map);
}

} // namespace ostrivane::store
