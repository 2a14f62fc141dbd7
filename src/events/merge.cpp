#include "events/merge.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"

#include <QString>

namespace ostrivane::events {

using namespace foundation;

QByteArray MergeRecord(const QByteArray &text, const QList<QByteArray> &fieldNames, const QList<QByteArray> &values)
{
    QString current = decodeStoredText(text);
    QString next;
    for (qsizetype f = 0; f < fieldNames.size(); ++f) {
        const QString name = decodeStoredText(fieldNames.at(f));
        if (name.isEmpty() || !current.contains(QLatin1Char('%')))
            continue;
        const QString value = decodeStoredText(values.value(f));
        const qsizetype length = name.size() + 2;
        // One pass that copies the text once: resuming after each inserted value, so a value
        // holding the variable is not expanded again, and never shifting the rest of the text.
        next.clear();
        next.reserve(current.size());
        qsizetype copied = 0;
        qsizetype pos = 0;
        while (true) {
            const qsizetype open = current.indexOf(QLatin1Char('%'), pos);
            if (open < 0 || open + length > current.size())
                break;
            if (current.at(open + length - 1) == QLatin1Char('%')
                && QStringView(current).mid(open + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                next += QStringView(current).mid(copied, open - copied);
                next += value;
                copied = pos = open + length;
            } else {
                pos = open + 1;
            }
        }
        if (copied == 0)
            continue;
        next += QStringView(current).mid(copied);
        std::swap(current, next);
    }
    return encodeStoredText(current);
}

bool IsSafeAddress(const QByteArray &address)
{
    // Addresses come from mail: a control character could add a header or an SMTP command, and
    // a space, comma or bracket would turn one value into several addresses.
    static const QByteArray forbidden = QByteArrayLiteral("<>()[],;:\\\"");
    int atSigns = 0;
    for (const char c : address) {
        const auto u = quint8(c);
        if (u <= 0x20 || u == 0x7f || forbidden.contains(c))
            return false;
        if (c == '@')
            ++atSigns;
    }
    return atSigns == 1 && !address.startsWith('@') && !address.endsWith('@');
}

bool IsValidAddress(const QByteArray &address)
{
    if (!IsSafeAddress(address))
        return false;
    const qsizetype at = address.indexOf('@');
    const qsizetype dot = address.indexOf('.', at + 1);
    return dot >= 0 && dot < address.size() - 1;
}

QByteArray RecipientAddress(const QByteArray &value)
{
    const QByteArray address = value.trimmed();
    return IsValidAddress(address) ? address : QByteArray();
}

QByteArray BccSeries(const QByteArray &list, int n)
{
    // A count below 1 would give empty series for ever; one address per series is the least.
    n = qMax(n, 1);
    qsizetype pos = -1;
    for (int i = 0; i < n; ++i) {
        pos = list.indexOf(',', pos + 1);
        if (pos < 0)
            return list.left(list.size() - 1);
    }
    return list.left(pos);
}

} // namespace ostrivane::events
