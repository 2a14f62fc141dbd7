/*
 * Turns an address list as people type it into separate pieces, then takes each piece's bare
 * address and display name. SplitCc drives the rest: SplitAddressList gives the pieces,
 * BareAddress strips a name and angle brackets, IsValidAddress decides whether the piece is
 * usable, and DisplayName is appended only next to a usable address, so names[i] always belongs to
 * usable[i].
 */
#include "events/address_list.h"

#include "events/merge.h"

namespace ostrivane::events {

QList<QByteArray> SplitAddressList(const QByteArray &text)
{
    QList<QByteArray> pieces;
    auto take = [&pieces, &text](qsizetype from, qsizetype to) {
        const QByteArray piece = text.mid(from, to - from).trimmed();
        if (!piece.isEmpty())
            pieces.append(piece);
    };
    // People separate addresses with ";" as often as with "," (Outlook does by default); a
    // quoted name ("Shop, Team" <a@b.c>) keeps its comma.
    bool quoted = false;
    bool bracketed = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (quoted) {
            // A backslash inside quotes skips the next character, so an escaped quote does not end
            // the quoted name.
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            bracketed = true;
        } else if (c == '>') {
            bracketed = false;
        } else if ((c == ',' || c == ';') && !bracketed) {
            take(start, i);
            start = i + 1;
        }
    }
    // The text after the last separator is a piece too; an empty text gives an empty list.
    take(start, text.size());
    return pieces;
}

QByteArray BareAddress(const QByteArray &piece)
{
    QByteArray address = piece.trimmed();
    const qsizetype open = address.lastIndexOf('<');
    if (open >= 0 && address.endsWith('>')) {
        const QByteArray name = address.left(open);
        for (const char c : name)
            if (quint8(c) < 0x20 || c == '<' || c == '>' || c == 0x7f)
                return address;
        address = address.mid(open + 1, address.size() - open - 2);
    }
    return address;
}

QByteArray DisplayName(const QByteArray &piece)
{
    const QByteArray whole = piece.trimmed();
    // Equal only when no brackets were stripped, so a bare address has no name.
    if (BareAddress(whole) == whole)
        return {};
    QByteArray name = whole.left(whole.lastIndexOf('<')).trimmed();
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) {
        QByteArray unquoted;
        for (qsizetype i = 1; i + 1 < name.size(); ++i) {
            // A backslash escapes the next character unless it is the last one before the closing
            // quote, where it is kept as typed.
            if (name.at(i) == '\\' && i + 2 < name.size())
                ++i;
            unquoted += name.at(i);
        }
        name = unquoted.trimmed();
    }
    return name;
}

CcAddresses SplitCc(const QByteArray &cc)
{
    CcAddresses split;
    for (const QByteArray &piece : SplitAddressList(cc)) {
        const QByteArray address = BareAddress(piece);
        if (IsValidAddress(address)) {
            split.usable.append(address);
            split.names.append(DisplayName(piece));
        } else
            split.unusable.append(piece);
    }
    return split;
}

} // namespace ostrivane::events
