#pragma once

#include <QChar>
#include <QString>

namespace ostrivane::testing {

/// The key of a caption's mnemonic, lower case ("Pass&word:" gives 'w'; "&&" is a plain
/// ampersand), or a null character for none.
inline QChar mnemonicOf(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&'))
            return text.at(i + 1).toLower();
        ++i;
    }
    return {};
}

} // namespace ostrivane::testing
