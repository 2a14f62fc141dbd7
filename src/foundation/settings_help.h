#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What each setting means, for people: the settings list of the command line and the tips of the
// settings dialog read the same words.

namespace ostrivane::foundation {

/// One setting (a member of the settings record or a key of the connection file) explained.
struct SettingHelp
{
    const char *name;
    const char *meaning;
    /// Coded values and what they stand for, "0=none,1=text,2=file"; empty when not coded.
    const char *codes = "";
};

/// Every setting in the order the settings are listed.
[[nodiscard]] const QList<SettingHelp> &SettingsHelp();
/// The help of a setting (any letter case), or nullptr.
[[nodiscard]] const SettingHelp *FindSettingHelp(const QString &name);
/// "0 (none)" for a coded value, the value itself otherwise.
[[nodiscard]] QString ExplainedValue(const QString &name, const QByteArray &value);
/// The known setting name closest to a misspelt one (by edit distance), or empty when none is
/// close enough to be a likely meaning.
[[nodiscard]] QString NearestSettingName(const QString &name);

} // namespace ostrivane::foundation
