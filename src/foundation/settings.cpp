/*
 * Reads and writes the program's settings as one fixed-length binary record. A single table lists
 * every member in file order with its kind, allowed range and a pointer to its Settings field.
 * Encoding, decoding, validation, range reset, text access and merging all walk that table, so an
 * entry added there takes part in each of them. Loading turns folders stored relative to the data
 * folder back into full paths and resets out-of-range numbers. Saving validates, converts the
 * folders back to relative form, encodes, sets aside an unreadable old file and then writes the
 * new record.
 */
#include "foundation/settings.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <sys/stat.h>

namespace ostrivane::foundation {

namespace {

using Kind = SettingsMember::Kind;

// Where each scalar member lives; exactly one pointer is set.
struct MemberAccess
{
    // Pointers to members let one generic loop read or write a field of any Settings object. The
    // Headers and Toolbars entries leave all five pointers null and are reached through their
    // named fields instead.
    QByteArray Settings::*text = nullptr;
    qint16 Settings::*int16 = nullptr;
    quint16 Settings::*port = nullptr;
    qint32 Settings::*int32 = nullptr;
    bool Settings::*flag = nullptr;
};

struct MemberDef
{
    SettingsMember info;
    MemberAccess access;
};

// The bounds are held as qint64, so an Int32 range and a number parsed by SetSettingsMember
// compare without narrowing.
constexpr qint64 kInt16Min = std::numeric_limits<qint16>::min();
constexpr qint64 kInt16Max = std::numeric_limits<qint16>::max();
constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();
constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();

MemberDef textMember(const char *name, QByteArray Settings::*m)
{
    // Each helper fills the one pointer slot matching its kind, in the order text, int16, port,
    // int32, flag.
    return {{name, Kind::Text}, {m, nullptr, nullptr, nullptr, nullptr}};
}
MemberDef secretTextMember(const char *name, QByteArray Settings::*m)
{
    MemberDef def = textMember(name, m);
    def.info.secret = true;
    return def;
}
MemberDef int16Member(const char *name, qint16 Settings::*m, qint64 lo = kInt16Min, qint64 hi = kInt16Max)
{
    return {{name, Kind::Int16, lo, hi}, {nullptr, m, nullptr, nullptr, nullptr}};
}
MemberDef portMember(const char *name, quint16 Settings::*m)
{
    // Port 0 lies outside this range, so it fails validation and is reset on load.
    return {{name, Kind::Port, 1, 65535}, {nullptr, nullptr, m, nullptr, nullptr}};
}
MemberDef int32Member(const char *name, qint32 Settings::*m, qint64 lo = kInt32Min, qint64 hi = kInt32Max)
{
    return {{name, Kind::Int32, lo, hi}, {nullptr, nullptr, nullptr, m, nullptr}};
}
MemberDef flagMember(const char *name, bool Settings::*m)
{
    // The 0..1 range is never checked, because numberOf gives no number for flags.
    return {{name, Kind::Flag, 0, 1}, {nullptr, nullptr, nullptr, nullptr, m}};
}

// The record's members in file order.
const std::vector<MemberDef> &memberDefs()
{
    // The order here is the binary layout. Moving or inserting an entry shifts every later member
    // and makes existing files decode into the wrong fields. The static vector is built once, on
    // the first call.
    static const std::vector<MemberDef> defs = {
        textMember("DatabasesFolder", &Settings::DatabasesFolder),
        textMember("MailTempFolder", &Settings::MailTempFolder),
        textMember("EventsFolder", &Settings::EventsFolder),
        textMember("FormPostsFolder", &Settings::FormPostsFolder),
        textMember("Pop3Host", &Settings::Pop3Host),
        textMember("Pop3Account", &Settings::Pop3Account),
        secretTextMember("Pop3Password", &Settings::Pop3Password),
        int16Member("Pop3Timeout", &Settings::Pop3Timeout),
        portMember("Pop3Port", &Settings::Pop3Port),
        textMember("SmtpHost", &Settings::SmtpHost),
        int16Member("SmtpTimeout", &Settings::SmtpTimeout),
        portMember("SmtpPort", &Settings::SmtpPort),
        textMember("SenderName", &Settings::SenderName),
        textMember("SenderAddress", &Settings::SenderAddress),
        textMember("ReplyAddress", &Settings::ReplyAddress),
        int16Member("MaxConnectionRetries", &Settings::MaxConnectionRetries, 1, kInt16Max),
        int32Member("MaxBccPerSeries", &Settings::MaxBccPerSeries, 1, kInt32Max),
        flagMember("TestEventsOnStartup", &Settings::TestEventsOnStartup),
        flagMember("TestEventsOnSend", &Settings::TestEventsOnSend),
        flagMember("RefreshEventsAfterSend", &Settings::RefreshEventsAfterSend),
        flagMember("RemoveDeletedEventsOnExit", &Settings::RemoveDeletedEventsOnExit),
        flagMember("RemoveDeletedFormsOnExit", &Settings::RemoveDeletedFormsOnExit),
        flagMember("CheckPeriodically", &Settings::CheckPeriodically),
        int32Member("CheckIntervalMinutes", &Settings::CheckIntervalMinutes),
        flagMember("CheckOnStartup", &Settings::CheckOnStartup),
        flagMember("LaunchProgramOnMail", &Settings::LaunchProgramOnMail),
        textMember("LaunchProgramPath", &Settings::LaunchProgramPath),
        textMember("ValueSeparator", &Settings::ValueSeparator),
        int16Member("SignatureMode", &Settings::SignatureMode, 0, 2),
        textMember("SignatureText", &Settings::SignatureText),
        textMember("SignatureFile", &Settings::SignatureFile),
        {{"AdditionalHeaders", Kind::Headers}, {}},
        {{"ToolbarVisible", Kind::Toolbars}, {}},
        int16Member("EventTimerState", &Settings::EventTimerState, 0, 1),
        int16Member("CurrentView", &Settings::CurrentView, 0, 1),
        flagMember("ShowWelcome", &Settings::ShowWelcome),
        int16Member("ParserMethod", &Settings::ParserMethod, 0, 4),
    };
    return defs;
}

// The table's entry for a member, or nothing for a member made up by a caller.
const MemberDef *defFor(const SettingsMember &member)
{
    // Both the name and the kind must match, with names compared as C strings rather than by
    // pointer. The returned pointer points into the static table, so it stays valid.
    for (const MemberDef &d : memberDefs())
        if (qstrcmp(d.info.name, member.name) == 0 && d.info.kind == member.kind)
            return &d;
    return nullptr;
}

class RecordWriter
{
public:
    // The record built so far, with all numbers little-endian.
    QByteArray bytes;
    void text(const QByteArray &t)
    {
        // A text is written as a 16-bit length followed by its bytes, so "abc" becomes 03 00 61 62
        // 63.
        number16(quint16(t.size()));
        bytes += t;
    }
    void number16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    }
    void number32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    // True is written as 0xFFFF; the reader takes any nonzero value as true.
    void flag(bool v) { number16(v ? quint16(0xFFFF) : quint16(0)); }
};

class RecordReader
{
public:
    // The reader keeps a reference, so the array must outlive it.
    explicit RecordReader(const QByteArray &b) : m_bytes(b) {}
    // Once set, this flag stays set; DecodeSettingsRecord checks it after each member.
    bool failed = false;
    QByteArray text()
    {
        const quint16 n = number16();
        // A length that reaches past the end fails rather than returning a shortened text. For
        // example, with 10 bytes left after the prefix and n = 12, the read fails.
        if (failed || m_pos + n > m_bytes.size()) {
            failed = true;
            return {};
        }
        QByteArray t = m_bytes.mid(m_pos, n);
        m_pos += n;
        return t;
    }
    quint16 number16()
    {
        if (m_pos + 2 > m_bytes.size()) {
            failed = true;
            return 0;
        }
        const quint16 v = qFromLittleEndian<quint16>(m_bytes.constData() + m_pos);
        m_pos += 2;
        return v;
    }
    quint32 number32()
    {
        if (m_pos + 4 > m_bytes.size()) {
            failed = true;
            return 0;
        }
        const quint32 v = qFromLittleEndian<quint32>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return v;
    }
    bool flag() { return number16() != 0; }

private:
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

std::optional<bool> flagFromText(const QByteArray &text)
{
    // The text is trimmed and lowercased, so " Yes" and "ON" both count, and "-1" also counts as
    // true. Anything else is refused rather than taken as false.
    const QByteArray t = text.trimmed().toLower();
    if (t == "true" || t == "1" || t == "-1" || t == "yes" || t == "on")
        return true;
    if (t == "false" || t == "0" || t == "no" || t == "off")
        return false;
    return std::nullopt;
}

Status outOfRange(const SettingsMember &member)
{
    return Status::failure(QStringLiteral("%1 must be a whole number from %2 to %3.")
                               .arg(QLatin1String(member.name))
                               .arg(member.minimum)
                               .arg(member.maximum));
}

QString folderBelow(const QString &parent, const char *name)
{
    // The trailing slash lets SetDefaultSettings append "old/" directly.
    return JoinPath(parent, QString::fromLatin1(name)) + QLatin1Char('/');
}

} // namespace

int Settings::additionalHeaderCount() const
{
    int n = 0;
    // Counts rows up to the first empty name, so rows after a gap are not counted.
    // SetAdditionalHeaders fills rows from row 0, which keeps them contiguous.
    while (n < AdditionalHeaderRows && !AdditionalHeaders[n].name.isEmpty())
        ++n;
    return n;
}

QString Settings::databasesFolder() const { return storedPathToLocal(DatabasesFolder); }
QString Settings::mailTempFolder() const { return storedPathToLocal(MailTempFolder); }
QString Settings::eventsFolder() const { return storedPathToLocal(EventsFolder); }
QString Settings::formPostsFolder() const { return storedPathToLocal(FormPostsFolder); }

void SetDefaultSettings(Settings &settings, const QString &programFolder)
{
    // Every member starts at its Settings() default; then the four folders are set below
    // programFolder, each ending in '/'.
    settings = Settings();
    settings.DatabasesFolder = encodeStoredText(folderBelow(programFolder, "db"));
    settings.EventsFolder = encodeStoredText(folderBelow(programFolder, "events"));
    settings.MailTempFolder = encodeStoredText(folderBelow(programFolder, "email"));
    // The form posts folder lies inside the mail temp folder: ".../email/" becomes
    // ".../email/old/".
    settings.FormPostsFolder = settings.MailTempFolder + "old/";
}

QString SettingsFilePath(const QString &programFolder)
{
    return JoinPath(programFolder, QStringLiteral("Ostrivane.dat"));
}

const std::vector<SettingsMember> &SettingsMembers()
{
    // Copies only each entry's name, kind and range, so callers never see the member pointers.
    static const std::vector<SettingsMember> members = [] {
        std::vector<SettingsMember> list;
        for (const MemberDef &d : memberDefs())
            list.push_back(d.info);
        return list;
    }();
    return members;
}

Result<QByteArray> EncodeSettingsRecord(const Settings &settings)
{
    RecordWriter w;
    for (const MemberDef &d : memberDefs()) {
        const MemberAccess &a = d.access;
        switch (d.info.kind) {
        case Kind::Text: w.text(settings.*a.text); break;
        // A negative Int16 is stored as its two's-complement bits: -1 is written as 0xFFFF and
        // read back as -1.
        case Kind::Int16: w.number16(quint16(settings.*a.int16)); break;
        case Kind::Port: w.number16(settings.*a.port); break;
        case Kind::Int32: w.number32(quint32(settings.*a.int32)); break;
        case Kind::Flag: w.flag(settings.*a.flag); break;
        case Kind::Headers:
            // All names come first, then all values, each as a length-prefixed text with empty
            // rows included, so the table always takes the same number of texts.
            for (const HeaderRow &row : settings.AdditionalHeaders)
                w.text(row.name);
            for (const HeaderRow &row : settings.AdditionalHeaders)
                w.text(row.value);
            break;
        case Kind::Toolbars:
            for (bool visible : settings.ToolbarVisible)
                w.flag(visible);
            break;
        }
    }
    // The message states the excess: one byte over reads "1 byte" and three over reads "3 bytes".
    if (w.bytes.size() > SettingsRecordLength) {
        const qsizetype over = w.bytes.size() - SettingsRecordLength;
        return Status::failure(QStringLiteral("The settings texts are %1 %2 too long to be saved: all texts "
                                              "together may hold at most 1,234 bytes.")
                                   .arg(over)
                                   .arg(over == 1 ? QStringLiteral("byte") : QStringLiteral("bytes")));
    }
    // NUL padding gives every record the same length, SettingsRecordLength.
    w.bytes.append(QByteArray(SettingsRecordLength - w.bytes.size(), '\0'));
    return w.bytes;
}

Result<Settings> DecodeSettingsRecord(const QByteArray &bytes)
{
    RecordReader r(bytes);
    Settings s;
    // Reads in the same table order that EncodeSettingsRecord writes. Bytes after the last member,
    // normally the padding, are ignored.
    for (const MemberDef &d : memberDefs()) {
        const MemberAccess &a = d.access;
        switch (d.info.kind) {
        case Kind::Text: s.*a.text = r.text(); break;
        case Kind::Int16: s.*a.int16 = qint16(r.number16()); break;
        case Kind::Port: s.*a.port = r.number16(); break;
        case Kind::Int32: s.*a.int32 = qint32(r.number32()); break;
        case Kind::Flag: s.*a.flag = r.flag(); break;
        case Kind::Headers:
            for (HeaderRow &row : s.AdditionalHeaders)
                row.name = r.text();
            for (HeaderRow &row : s.AdditionalHeaders)
                row.value = r.text();
            break;
        case Kind::Toolbars:
            for (bool &visible : s.ToolbarVisible)
                visible = r.flag();
            break;
        }
        // Decoding stops at the first member that runs past the end and names it, so a truncated
        // file never yields half-read settings.
        if (r.failed)
            return Status::failure(QStringLiteral("The settings record ends inside %1.").arg(QLatin1String(d.info.name)));
    }
    return s;
}

SettingsLoad LoadSettings(Settings &settings, const QString &programFolder,
                          const std::function<void(const Settings &)> &firstRunHook)
{
    SettingsLoad result;
    QFile file(SettingsFilePath(programFolder));
    // On a first run, settings is left as the caller passed it, and the hook sees it in that
    // state.
    if (!file.exists()) {
        result.outcome = SettingsLoad::Outcome::FirstRun;
        if (firstRunHook)
            firstRunHook(settings);
        return result;
    }
    // A file that exists but cannot be opened is treated like one that does not decode. Only the
    // first SettingsRecordLength bytes are read.
    Result<Settings> read = file.open(QIODevice::ReadOnly) ? DecodeSettingsRecord(file.read(SettingsRecordLength))
                                                           : Result<Settings>(Status::failure(file.errorString()));
    if (!read) {
        // settings is not touched on this path, so the caller keeps whatever it already held.
        result.outcome = SettingsLoad::Outcome::Corrupt;
        result.message = QStringLiteral("There was a problem loading settings. Defaults will be used.");
        return result;
    }
    settings = std::move(read).value();
    // Folders stored relative to the data folder follow it when it is copied or moved.
    for (QByteArray Settings::*folder : FolderMembers)
        settings.*folder = FolderFromStored(settings.*folder, programFolder);
    result.outcome = SettingsLoad::Outcome::Loaded;
    // A file from an older installation may hold a number that is no longer allowed; saved again
    // as it is, it would block every later save.
    const QStringList reset = ResetOutOfRangeMembers(settings);
    // The outcome stays Loaded; the message only lists what was reset.
    if (!reset.isEmpty())
        result.message = QStringLiteral("The settings file holds numbers out of range; their defaults are used: %1.")
                             .arg(reset.join(QStringLiteral(", ")));
    return result;
}

namespace {

// A numeric member's value; nothing for texts, flags and tables.
std::optional<qint64> numberOf(const Settings &settings, const MemberDef &d)
{
    switch (d.info.kind) {
    // Port is unsigned and Int16 is signed, but both widen to qint64 without loss, so one range
    // test covers all three kinds.
    case Kind::Int16: return settings.*d.access.int16;
    case Kind::Port: return settings.*d.access.port;
    case Kind::Int32: return settings.*d.access.int32;
    default: return std::nullopt;
    }
}

} // namespace

QStringList ResetOutOfRangeMembers(Settings &settings)
{
    const Settings defaults;
    QStringList reset;
    for (const MemberDef &d : memberDefs()) {
        const MemberAccess &a = d.access;
        const std::optional<qint64> number = numberOf(settings, d);
        // Texts, flags and tables give no number and are skipped; numbers within range are left as
        // they are.
        if (!number || (*number >= d.info.minimum && *number <= d.info.maximum))
            continue;
        const qint64 v = *number;
        switch (d.info.kind) {
        case Kind::Int16: settings.*a.int16 = defaults.*a.int16; break;
        case Kind::Port: settings.*a.port = defaults.*a.port; break;
        case Kind::Int32: settings.*a.int32 = defaults.*a.int32; break;
        default: break;
        }
        // SettingsMemberText runs after the reset, so "now" shows the default. For example,
        // ParserMethod 7, which is outside 0..4, is listed as "ParserMethod 7" followed by its
        // default in the brackets.
        reset << QStringLiteral("%1 %2 (now %3)")
                     .arg(QLatin1String(d.info.name), QString::number(v),
                          QString::fromLatin1(SettingsMemberText(settings, d.info)));
    }
    return reset;
}

QString CorruptSettingsFilePath(const QString &programFolder)
{
    return SettingsFilePath(programFolder) + QStringLiteral(".corrupt");
}

Status ValidateSettings(const Settings &settings)
{
    for (const MemberDef &d : memberDefs()) {
        const std::optional<qint64> v = numberOf(settings, d);
        // Only the first out-of-range member in table order is reported, not all of them.
        if (v && (*v < d.info.minimum || *v > d.info.maximum))
            return outOfRange(d.info);
    }
    return Status::success();
}

namespace {

// A settings file that does not read is set aside before it is replaced: it may still hold the
// hosts and accounts the user typed, which the defaults plus one changed value would lose.
Status keepCorruptFile(const QString &programFolder, QString *notice)
{
    const QString path = SettingsFilePath(programFolder);
    QFile file(path);
    // Nothing needs to be kept when the file is missing, or when it still decodes.
    if (!file.exists())
        return Status::success();
    if (file.open(QIODevice::ReadOnly) && DecodeSettingsRecord(file.read(SettingsRecordLength)).ok())
        return Status::success();
    file.close();
    const QString kept = CorruptSettingsFilePath(programFolder);
    // QFile::copy does not overwrite an existing file, so an older .corrupt copy is removed first;
    // only the latest unreadable file is kept.
    QFile::remove(kept);
    if (!QFile::copy(path, kept))
        return Status::failure(QStringLiteral("The settings file %1 could not be read, and it could not be kept as "
                                              "%2 before saving; nothing was saved.")
                                   .arg(path, kept));
    // It may hold passwords.
    QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (notice)
        *notice = QStringLiteral("The settings file could not be read; it was kept as %1 before saving.").arg(kept);
    return Status::success();
}

} // namespace

QByteArray FolderToStored(const QByteArray &folder, const QString &programFolder)
{
    QByteArray base = QFile::encodeName(programFolder);
    if (!base.endsWith('/'))
        base += '/';
    // Only folders strictly inside the program folder are shortened. With programFolder "/p",
    // "/p/db/" becomes "db/", while "/p/" itself and "/pdb/" stay as they are.
    if (folder.startsWith(base) && folder.size() > base.size())
        return folder.mid(base.size());
    return folder;
}

QByteArray FolderFromStored(const QByteArray &stored, const QString &programFolder)
{
    // Absolute paths, Windows drive paths and UNC paths from older files are read as they are.
    const bool absolute = stored.startsWith('/') || stored.startsWith('\\')
        || (stored.size() >= 2 && stored.at(1) == ':');
    // Relative text is joined to the program folder with exactly one slash, so "db/" under "/p"
    // becomes "/p/db/". An empty text stays empty.
    if (stored.isEmpty() || absolute)
        return stored;
    QByteArray base = QFile::encodeName(programFolder);
    if (!base.endsWith('/'))
        base += '/';
    return base + stored;
}

Result<QByteArray> EncodeStoredSettingsRecord(const Settings &given, const QString &programFolder)
{
    // Works on a copy, so the caller's settings keep their full paths.
    Settings settings = given;
    for (QByteArray Settings::*folder : FolderMembers)
        settings.*folder = FolderToStored(settings.*folder, programFolder);
    return EncodeSettingsRecord(settings);
}

Status SaveSettings(const Settings &given, const QString &programFolder, QString *notice)
{
    // The steps run in this order so that nothing is written, and no corrupt copy is made, when a
    // value is out of range or the record is too long.
    Status valid = ValidateSettings(given);
    if (!valid)
        return valid;
    Result<QByteArray> record = EncodeStoredSettingsRecord(given, programFolder);
    if (!record)
        return record.status();
    // The unreadable file is copied aside before the write replaces it; if the copy fails, the
    // save stops.
    if (Status kept = keepCorruptFile(programFolder, notice); !kept)
        return kept;
    // The file is written owner-only because the record may hold Pop3Password.
    return WriteFileAtomically(SettingsFilePath(programFolder), record.value(), FileAccess::OwnerOnly);
}

QByteArray SettingsMemberText(const Settings &settings, const SettingsMember &member)
{
    const MemberDef *def = defFor(member);
    // A member that is not in the table gives an empty text, the same result as an empty Text
    // member.
    if (!def)
        return {};
    const MemberAccess &a = def->access;
    switch (member.kind) {
    case Kind::Text: return settings.*a.text;
    case Kind::Int16: return QByteArray::number(settings.*a.int16);
    case Kind::Port: return QByteArray::number(settings.*a.port);
    case Kind::Int32: return QByteArray::number(settings.*a.int32);
    case Kind::Flag: return settings.*a.flag ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    // Headers give their row count, not their contents.
    case Kind::Headers: return QByteArray::number(settings.additionalHeaderCount());
    case Kind::Toolbars: {
        QByteArrayList flags;
        for (bool visible : settings.ToolbarVisible)
            flags << (visible ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
        // The joined form, for example "true,false,true,true,false", is one that SetSettingsMember
        // accepts back.
        return flags.join(',');
    }
    }
    return {};
}

void TakeChangedSettings(Settings &into, const Settings &base, const Settings &changed)
{
    // Performs a three-way merge: a member is copied into `into` only where changed differs from
    // base. Values that changed in `into` meanwhile, and were left alone in changed, are kept.
    for (const MemberDef &d : memberDefs()) {
        const MemberAccess &a = d.access;
        switch (d.info.kind) {
        case Kind::Text:
            if (changed.*a.text != base.*a.text)
                into.*a.text = changed.*a.text;
            break;
        case Kind::Int16:
            if (changed.*a.int16 != base.*a.int16)
                into.*a.int16 = changed.*a.int16;
            break;
        case Kind::Port:
            if (changed.*a.port != base.*a.port)
                into.*a.port = changed.*a.port;
            break;
        case Kind::Int32:
            if (changed.*a.int32 != base.*a.int32)
                into.*a.int32 = changed.*a.int32;
            break;
        case Kind::Flag:
            if (changed.*a.flag != base.*a.flag)
                into.*a.flag = changed.*a.flag;
            break;
        case Kind::Headers: {
            const auto same = [](const HeaderRow &x, const HeaderRow &y) { return x.name == y.name && x.value == y.value; };
            // The header table and the toolbar flags each move as one unit: if any row differs,
            // the whole table is copied.
            if (!std::equal(changed.AdditionalHeaders.begin(), changed.AdditionalHeaders.end(),
                            base.AdditionalHeaders.begin(), same))
                into.AdditionalHeaders = changed.AdditionalHeaders;
            break;
        }
        case Kind::Toolbars:
            if (changed.ToolbarVisible != base.ToolbarVisible)
                into.ToolbarVisible = changed.ToolbarVisible;
            break;
        }
    }
}

Status SetSettingsMember(Settings &settings, const SettingsMember &member, const QByteArray &text)
{
    const QString name = QLatin1String(member.name);
    const MemberDef *def = defFor(member);
    if (!def)
        return Status::failure(QStringLiteral("Unknown setting: %1").arg(name));
    const MemberAccess &a = def->access;
    const SettingsMember &known = def->info; // its range, not the caller's copy
    if (member.kind == Kind::Text) {
        // Text members take any bytes without a check; the record length limit is applied only
        // when encoding.
        settings.*a.text = text;
        return Status::success();
    }
    if (member.kind == Kind::Flag) {
        const std::optional<bool> flag = flagFromText(text);
        if (!flag)
            return Status::failure(QStringLiteral("%1 must be true or false.").arg(name));
        settings.*a.flag = *flag;
        return Status::success();
    }
    if (member.kind == Kind::Toolbars) {
        const QByteArray t = text.trimmed();
        QByteArrayList parts = t.split(',');
        // Five characters with no comma are read one by one, so "10110" becomes 1,0,1,1,0. "1,0,1"
        // also has five characters, but it splits into three parts and fails.
        if (parts.size() == 1 && t.size() == 5) { // the short form: five digits 0 or 1
            parts.clear();
            for (char c : t)
                parts << QByteArray(1, c);
        }
        std::array<bool, 5> visible{};
        bool good = parts.size() == 5;
        for (int i = 0; good && i < 5; ++i) {
            const std::optional<bool> flag = flagFromText(parts.at(i));
            good = flag.has_value();
            // value_or fills the slot only in the step that sets good to false; the array is not
            // used when any part fails.
            visible[i] = flag.value_or(false);
        }
        if (!good)
            return Status::failure(
                QStringLiteral("%1 must be five flags true or false joined by \",\", index 0 first.").arg(name));
        settings.ToolbarVisible = visible;
        return Status::success();
    }
    // Header rows are set through SetAdditionalHeaders, which takes a list rather than a single
    // text.
    if (member.kind == Kind::Headers)
        return Status::failure(QStringLiteral("%1 is set as a list of \"Name: Value\" texts.").arg(name));

    bool ok = false;
    // The text is trimmed and parsed in base 10, so "0x10" and "12abc" fail. A value such as 70000
    // for a Port is outside 1..65535 and is reported with the range.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < known.minimum || v > known.maximum)
        return outOfRange(known);
    switch (member.kind) {
    // The range check above makes these narrowing casts exact.
    case Kind::Int16: settings.*a.int16 = qint16(v); break;
    case Kind::Port: settings.*a.port = quint16(v); break;
    case Kind::Int32: settings.*a.int32 = qint32(v); break;
    default: break;
    }
    return Status::success();
}

Status SetAdditionalHeaders(Settings &settings, const QList<HeaderRow> &rows)
{
    if (rows.size() > AdditionalHeaderRows)
        return Status::failure(QStringLiteral("AdditionalHeaders holds at most %1 rows, not %2.")
                                   .arg(AdditionalHeaderRows)
                                   .arg(rows.size()));
    const auto breaksLine = [](const QByteArray &t) {
        return t.contains('\r') || t.contains('\n') || t.contains('\0');
    };
    // Every row is checked before any is stored, so a failure leaves settings unchanged. Row
    // numbers in the messages start at 0.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const HeaderRow &row = rows.at(i);
        if (row.name.isEmpty())
            return Status::failure(QStringLiteral("AdditionalHeaders row %1 has no name.").arg(i));
        if (breaksLine(row.name) || breaksLine(row.value))
            return Status::failure(
                QStringLiteral("AdditionalHeaders row %1 holds a line break or a NUL byte.").arg(i));
    }
    // Clearing every row first drops rows beyond the new list: with five old rows and two new
    // ones, rows 2 to 4 end up empty.
    for (HeaderRow &row : settings.AdditionalHeaders)
        row = HeaderRow();
    for (qsizetype i = 0; i < rows.size(); ++i)
        settings.AdditionalHeaders[size_t(i)] = rows.at(i);
    return Status::success();
}

QString ProgramFolder(const QString &dataDir)
{
    // An explicit folder takes precedence and is made absolute against the working directory.
    if (!dataDir.isEmpty())
        return QDir::cleanPath(QDir(dataDir).absolutePath());
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, falling back to ~/.local/share.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/ostrivane"));
}

Status EnsureFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return Status::success();
    // Only the last level is made: a missing parent is an error worth reporting, not a tree to
    // conjure up where the user mistyped a path.
    // The data is the user's alone: a folder the program makes is 0700 even under a wide umask
    // (and the chmod mends a narrow one that would leave the owner without a right).
    const QByteArray local = QFile::encodeName(folder);
    if (::mkdir(local.constData(), S_IRWXU) == 0) {
        (void)::chmod(local.constData(), S_IRWXU);
        return Status::success();
    }
    // errno is saved at once, since the QFileInfo check below may change it.
    const int error = errno;
    if (error == EEXIST && QFileInfo(folder).isDir())
        return Status::success(); // made meanwhile by another process
    return Status::failure(QStringLiteral("Cannot create the folder %1: %2.")
                               .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
}

Status EnsureFolderPath(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (QFileInfo(clean).isDir())
        return Status::success();
    const QString parent = QFileInfo(clean).path();
    // QFileInfo("/").path() is "/" itself, so the recursion stops at the root. Each missing level
    // is then made from the top down by EnsureFolder.
    if (parent != clean) {
        if (Status made = EnsureFolderPath(parent); !made)
            return made;
    }
    return EnsureFolder(clean);
}

QStringList CreateDataFolders(const Settings &settings)
{
    QStringList problems;
    // mailTempFolder is made before formPostsFolder, which by default lies inside it. Each folder
    // gets one EnsureFolder call, so a missing parent is reported rather than made.
    for (const QString &folder : {settings.databasesFolder(), settings.eventsFolder(), settings.mailTempFolder(),
                                  settings.formPostsFolder()}) {
        const Status made = EnsureFolder(folder);
        // Failures are collected, and the remaining folders are still tried.
        if (!made)
            problems << made.message();
    }
    return problems;
}

} // namespace ostrivane::foundation
