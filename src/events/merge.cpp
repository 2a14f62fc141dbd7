#include "events/merge.h"

#include "foundation/text_helpers.h"

namespace ostrivane {

QByteArray MergeRecord(const QByteArray &text, const QList<QByteArray> &fieldNames, const QList<QByteArray> &values)
{
    QByteArray out = text;
    for (qsizetype f = 0; f < fieldNames.size(); ++f) {
        const QByteArray &name = fieldNames.at(f);
        const QByteArray value = values.value(f);
        const qsizetype length = name.size() + 2;
        qsizetype pos = 0;
        while (true) {
            const qsizetype open = out.indexOf('%', pos);
            if (open < 0 || open + length > out.size())
                break;
            if (out.at(open + length - 1) == '%' && SameText(out.mid(open + 1, name.size()), name)) {
                out.replace(open, length, value);
                // Resume after the value, so a value holding the variable is not expanded again.
                pos = open + value.size();
            } else {
                pos = open + 1;
            }
        }
    }
    return out;
}

bool IsValidAddress(const QByteArray &address)
{
    // Addresses come from mail: a control character could add a header or an SMTP command.
    for (char c : address) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    const qsizetype at = address.indexOf('@');
    if (at < 0)
        return false;
    const qsizetype dot = address.indexOf('.', at + 1);
    return dot >= 0 && dot < address.size() - 1;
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

} // namespace ostrivane
