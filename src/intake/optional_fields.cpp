/*
 * Finds the fields of a form document that a post may leave out. namedElements walks the HTML
 * tags, skipping comments, and keeps each input, select or textarea element that has a name
 * attribute, with its lower-cased tag name and type. OptionalFieldNames sorts those names into
 * check box and radio names and all others, compared with SameText, and keeps the box names that
 * no other element carries. OptionalFieldsOfDatabase reads the form beside a definition and passes
 * it to OptionalFieldNames.
 */
#include "intake/optional_fields.h"

#include "foundation/text_helpers.h"
#include "store/definition_file.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>

namespace ostrivane::intake {

using namespace foundation;

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool isNameChar(char c)
{
    // A tag or attribute name ends at a space, '=', '>', '/' or '<', so "<input/>" still reads as
    // "input".
    return !isSpace(c) && c != '=' && c != '>' && c != '/' && c != '<';
}

struct Tag
{
    QByteArray name; // lower case
    QByteArray type; // lower case
    QByteArray fieldName;
};

// A small walk over the tags: enough to learn the element, its type and its name. Quoted
// attribute values may hold ">"; comments are skipped whole.
QList<Tag> namedElements(QByteArrayView html)
{
    QList<Tag> tags;
    const qsizetype n = html.size();
    qsizetype at = 0;
    while (at < n) {
        const qsizetype lt = html.indexOf('<', at);
        if (lt < 0)
            break;
        // A comment with no "-->" swallows the rest of the document.
        if (html.sliced(lt).startsWith("<!--")) {
            const qsizetype end = html.indexOf("-->", lt + 4);
            at = end < 0 ? n : end + 3;
            continue;
        }
        qsizetype i = lt + 1;
        Tag tag;
        // A closing tag such as "</input>" gets an empty name because '/' stops the name, so it is
        // never kept.
        while (i < n && isNameChar(html.at(i)))
            tag.name += char(std::tolower(static_cast<unsigned char>(html.at(i++))));
        // Attributes up to the closing '>'.
        while (i < n && html.at(i) != '>') {
            if (!isNameChar(html.at(i))) {
                ++i;
                continue;
            }
            QByteArray attribute;
            while (i < n && isNameChar(html.at(i)))
                attribute += char(std::tolower(static_cast<unsigned char>(html.at(i++))));
            while (i < n && isSpace(html.at(i)))
                ++i;
            QByteArray value;
            if (i < n && html.at(i) == '=') {
                ++i;
                while (i < n && isSpace(html.at(i)))
                    ++i;
                if (i < n && (html.at(i) == '"' || html.at(i) == '\'')) {
                    const char quote = html.at(i);
                    // With no closing quote, the value runs to the end of the document and the
                    // walk ends there.
                    const qsizetype close = html.indexOf(quote, i + 1);
                    const qsizetype end = close < 0 ? n : close;
                    value = html.sliced(i + 1, end - i - 1).toByteArray();
                    i = close < 0 ? n : close + 1;
                } else {
                    const qsizetype from = i;
                    while (i < n && !isSpace(html.at(i)) && html.at(i) != '>')
                        ++i;
                    value = html.sliced(from, i - from).toByteArray();
                }
            }
            // A repeated type or name attribute overrides the earlier one.
            if (attribute == "type")
                tag.type = value.trimmed().toLower();
            else if (attribute == "name")
                tag.fieldName = value.trimmed();
        }
        // This steps past the '>'. When no '>' was found, it steps past the end and the loop
        // stops.
        at = i + 1;
        if (!tag.fieldName.isEmpty() && (tag.name == "input" || tag.name == "select" || tag.name == "textarea"))
            tags.append(std::move(tag));
    }
    return tags;
}

bool containsIgnoringCase(const QList<QByteArray> &names, const QByteArray &name)
{
    for (const QByteArray &n : names)
        if (SameText(n, name))
            return true;
    return false;
}

} // namespace

QList<QByteArray> OptionalFieldNames(QByteArrayView formDocument)
{
    QList<QByteArray> ticked;
    QList<QByteArray> always;
    for (const Tag &tag : namedElements(formDocument)) {
        // For example, a radio "size" with no other element named "size" is optional. A check box
        // "news" beside a hidden "news" is not.
        const bool box = tag.name == "input" && (tag.type == "checkbox" || tag.type == "radio");
        QList<QByteArray> &list = box ? ticked : always;
        // Each name is listed once, so a radio group of three buttons counts as one name.
        if (!containsIgnoringCase(list, tag.fieldName))
            list.append(tag.fieldName);
    }
    QList<QByteArray> optional;
    for (const QByteArray &name : ticked)
        if (!containsIgnoringCase(always, name))
            optional.append(name);
    return optional;
}

QList<QByteArray> OptionalFieldsOfDatabase(const QString &definitionPath)
{
    const QString form = store::FormDocumentPath(definitionPath);
    // A form larger than any a person writes is not read: its fields then all count as needed.
    if (!QFileInfo(form).isFile() || QFileInfo(form).size() > 16 * 1024 * 1024)
        return {};
    QFile file(form);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // If the read fails, readAll gives no bytes, so no field is reported optional.
    return OptionalFieldNames(file.readAll());
}

} // namespace ostrivane::intake
