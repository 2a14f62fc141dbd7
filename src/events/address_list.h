#pragma once

#include <QByteArray>
#include <QList>

// Address lists as people type them into the CC box: the composer marks what the mail cannot
// carry, and the mail assembly sends what it can, by the same split and the same rule.

namespace ostrivane::events {

/// The pieces of a list separated by "," or ";" (one inside double quotes or angle brackets
/// does not separate), each trimmed; empty pieces are dropped.
[[nodiscard]] QList<QByteArray> SplitAddressList(const QByteArray &text);

/// The bare address of one piece: "Name <a@b.c>" and "<a@b.c>" give "a@b.c" (the name is not
/// carried over). A name holding a control character or another bracket leaves the piece
/// whole, so no address rule accepts it.
[[nodiscard]] QByteArray BareAddress(const QByteArray &piece);

/// The display name of one piece: "Shop Team <a@b.c>" gives "Shop Team", a quoted name
/// ("\"Team, Shop\" <a@b.c>") without its quotes; empty for a bare address or a piece
/// BareAddress leaves whole.
[[nodiscard]] QByteArray DisplayName(const QByteArray &piece);

/// A CC split into what a mail carries and what it cannot, each in typed order.
struct CcAddresses
{
    QList<QByteArray> usable;   // bare addresses
    QList<QByteArray> unusable; // the pieces as typed
    QList<QByteArray> names;    // the display name of each usable address, empty when none
};
/// A piece is usable when its bare address is valid as a recipient's (IsValidAddress).
[[nodiscard]] CcAddresses SplitCc(const QByteArray &cc);

} // namespace ostrivane::events
