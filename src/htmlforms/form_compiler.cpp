#include "htmlforms/form_compiler.h"

#include "htmlforms/attribute_rules.h"

#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include "store/record_file.h"

namespace ostrivane::htmlforms {

using namespace foundation;
using namespace store;

namespace {

QByteArray hiddenFormMailInputs(const FormTarget &target)
{
    const QByteArray crlf = CrLf();
    return crlf + "<input name=" + Quoted("recipient") + " type=" + Quoted("hidden") + " value="
           + Quoted(target.senderAddress) + ">"
           + crlf + "<input name=" + Quoted("redirect") + " type=" + Quoted("hidden") + " value=" + Quoted("./") + ">"
           // This line has always been written without a space before "value="; scripts that
           // read the form expect it as it is.
           + crlf + "<input name=" + Quoted("print_config") + " type=" + Quoted("hidden") + "value="
           + Quoted("email,realname") + ">"
           + crlf + "<input name=" + Quoted("env_report") + " type=" + Quoted("hidden") + " value="
           + Quoted("REMOTE_HOST,REMOTE_ADDR,REMOTE_USER,HTTP_USER_AGENT") + ">";
}

QByteArray hiddenGeocitiesInputs()
{
    const QByteArray crlf = CrLf();
    return crlf + "<input type=" + Quoted("hidden") + " name=" + Quoted("subject") + " value="
           + Quoted("Form Post from Geocities Form") + ">"
           + crlf + "<input type=" + Quoted("hidden") + " name=" + Quoted("next-url") + " value=" + Quoted("./")
           + ">";
}

} // namespace

FormTarget FormTargetOf(const Settings &settings)
{
    return {settings.ParserMethod, settings.SenderAddress, settings.Pop3Account};
}

QByteArray DefaultFormTagText(const QByteArray &senderAddress, const QByteArray &title)
{
    return "<form method=" + Quoted("POST") + " action=" + Quoted("mailto:" + senderAddress) + " name="
           + Quoted(title) + ">";
}

void DefaultFormTag(FieldList &list, const QByteArray &senderAddress, const QByteArray &title)
{
    if (list.formTag.isEmpty())
        list.formTag = DefaultFormTagText(senderAddress, title);
}

QByteArray DefaultFieldHtml(const QByteArray &name)
{
    // As long as a record keeps a value: a shorter limit cuts what a visitor types before it
    // is ever sent.
    return "<input name=" + Quoted(name) + " size=" + Quoted("20") + " maxlength="
           + Quoted(QByteArray::number(MaxAppendedValueBytes)) + " type=" + Quoted("text") + ">";
}

QByteArray DefaultEmailFieldHtml(const QByteArray &name)
{
    // Room for the longest address mail can carry; the browser checks its form and offers an
    // address keyboard.
    return "<input name=" + Quoted(name) + " size=" + Quoted("20") + " maxlength=" + Quoted("254") + " type="
           + Quoted("email") + ">";
}

QByteArray DefaultFieldHtmlFor(const QByteArray &name, int dataType)
{
    return dataType == EmailAddressType ? DefaultEmailFieldHtml(name) : DefaultFieldHtml(name);
}

namespace {

bool isTagSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// One attribute of a tag: where it starts (its name) and ends (after its value).
struct TagAttributeSpan
{
    bool found = false;
    qsizetype start = -1;
    qsizetype end = -1;
    QByteArrayView value;
};

TagAttributeSpan findTagAttribute(QByteArrayView tag, QByteArrayView name)
{
    // Past the element's own name ("<form").
    qsizetype at = 0;
    if (at < tag.size() && tag[at] == '<')
        ++at;
    while (at < tag.size() && !isTagSpace(tag[at]) && tag[at] != '>')
        ++at;
    while (at < tag.size() && tag[at] != '>') {
        if (isTagSpace(tag[at]) || tag[at] == '/' || tag[at] == '"' || tag[at] == '\'') {
            ++at;
            continue;
        }
        TagAttributeSpan span;
        span.start = at;
        while (at < tag.size() && !isTagSpace(tag[at]) && tag[at] != '=' && tag[at] != '>')
            ++at;
        const QByteArray attribute = tag.sliced(span.start, at - span.start).toByteArray();
        qsizetype look = at;
        while (look < tag.size() && isTagSpace(tag[look]))
            ++look;
        if (look < tag.size() && tag[look] == '=') {
            at = look + 1;
            while (at < tag.size() && isTagSpace(tag[at]))
                ++at;
            if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
                const qsizetype close = tag.indexOf(tag[at], at + 1);
                const qsizetype valueEnd = close < 0 ? tag.size() : close;
                span.value = tag.sliced(at + 1, valueEnd - at - 1);
                at = close < 0 ? tag.size() : close + 1;
            } else {
                const qsizetype valueStart = at;
                while (at < tag.size() && !isTagSpace(tag[at]) && tag[at] != '>')
                    ++at;
                span.value = tag.sliced(valueStart, at - valueStart);
            }
        }
        if (SameText(attribute, name.toByteArray())) {
            span.found = true;
            span.end = at;
            return span;
        }
    }
    return {};
}

} // namespace

QByteArray FormTagAttribute(QByteArrayView tag, QByteArrayView name, bool *present)
{
    const TagAttributeSpan span = findTagAttribute(tag, name);
    if (present)
        *present = span.found;
    return span.value.toByteArray();
}

bool IsDefaultFormTag(const QByteArray &formTag)
{
    static const QByteArray head = QByteArrayLiteral("<form method=\"POST\" action=\"mailto:");
    static const QByteArray middle = QByteArrayLiteral("\" name=\"");
    if (!formTag.startsWith(head) || !formTag.endsWith("\">"))
        return false;
    const qsizetype addressEnd = formTag.indexOf('"', head.size());
    if (addressEnd < 0 || formTag.indexOf(middle, addressEnd) != addressEnd)
        return false;
    const qsizetype titleStart = addressEnd + middle.size();
    if (titleStart > formTag.size() - 2)
        return false;
    const QByteArray address = formTag.sliced(head.size(), addressEnd - head.size());
    // A quote in the title would be the end of the name, with attributes of the user's after it.
    const QByteArray title = formTag.sliced(titleStart, formTag.size() - 2 - titleStart);
    return !title.contains('"') && DefaultFormTagText(address, title) == formTag;
}

QByteArray FormTagWithDefaultAction(const QByteArray &formTag, const QByteArray &senderAddress)
{
    const TagAttributeSpan action = findTagAttribute(formTag, "action");
    if (!action.value.trimmed().isEmpty() || !formTag.startsWith('<'))
        return formTag;
    QByteArray tag = formTag;
    if (action.found) {
        // An empty action posts to the page itself, which reaches no mailbox: it goes, and the
        // default takes its place.
        qsizetype start = action.start;
        while (start > 0 && isTagSpace(tag[start - 1]))
            --start;
        tag.remove(start, action.end - start);
    }
    qsizetype nameEnd = 1;
    while (nameEnd < tag.size() && !isTagSpace(tag[nameEnd]) && tag[nameEnd] != '>')
        ++nameEnd;
    // A mailto form needs POST for the browser to put the fields into the mail's text.
    QByteArray inserted;
    if (!findTagAttribute(tag, "method").found)
        inserted += " method=" + Quoted("POST");
    inserted += " action=" + Quoted("mailto:" + senderAddress);
    tag.insert(nameEnd, inserted);
    return tag;
}

QByteArray RewriteFormTag(const QByteArray &formTag, const FormTarget &target)
{
    static const QByteArray mailto = QByteArrayLiteral("mailto:");
    const qsizetype at = formTag.indexOf(mailto);
    if (at < 0)
        return formTag;
    // The address's closing quote. Looking for it only from the third character after
    // "mailto:" would pass over the quote closing an empty or one-character address (a fresh
    // installation has no sender address yet) and swallow the attributes after it; searching
    // right after "mailto:" finds the same quote for every longer address.
    const qsizetype quote = formTag.indexOf('"', at + mailto.size());
    if (quote < 0)
        return formTag;
    // A published form mails its posts where its action says: an address from the user's own
    // document must not be swapped for another mailbox.
    const QByteArray address = formTag.sliced(at + mailto.size(), quote - at - mailto.size());
    if (!IsDefaultFormTag(formTag) && !SameText(address, target.senderAddress))
        return formTag;
    switch (target.parserMethod) {
    case 2:
        return formTag.left(at) + "/cgi-bin/FormMail.pl" + formTag.mid(quote) + hiddenFormMailInputs(target);
    case 4:
        return formTag.left(at) + "/cgi-bin/homestead/mail.pl?" + target.pop3Account + formTag.mid(quote)
               + hiddenGeocitiesInputs();
    default:
        return formTag.left(at + mailto.size()) + target.senderAddress + formTag.mid(quote);
    }
}

namespace {

qsizetype indexOfNoCase(const QByteArray &text, QByteArrayView needle, qsizetype from = 0)
{
    return text.toLower().indexOf(needle.toByteArray().toLower(), from);
}

// A radio button on its own is a bare circle: each gets its value as visible text, inside a
// label so that clicking the text picks it. HTML that brings labels of its own is left as it is.
// The reader takes only a group's inputs back, so the labels never pile up in the stored HTML.
QByteArray withRadioLabels(const QByteArray &html)
{
    if (indexOfNoCase(html, "<label") >= 0)
        return html;
    const QByteArray lower = html.toLower();
    QByteArray out;
    qsizetype copied = 0;
    bool labelled = false;
    for (qsizetype at = lower.indexOf("<input"); at >= 0; at = lower.indexOf("<input", at + 1)) {
        const qsizetype gt = TagEnd(html, at);
        if (gt < 0)
            break;
        const QByteArrayView tag = QByteArrayView(html).sliced(at, gt - at + 1);
        const QByteArray value = FormTagAttribute(tag, "value");
        if (!SameText(FormTagAttribute(tag, "type"), "radio") || value.trimmed().isEmpty())
            continue;
        out += html.mid(copied, at - copied);
        out += (labelled ? " <label>" : "<label>") + tag.toByteArray() + " "
               + ReplaceAll(ReplaceAll(value, "<", "&lt;"), ">", "&gt;") + "</label>";
        labelled = true;
        copied = gt + 1;
        at = gt;
    }
    return labelled ? out + html.mid(copied) : html;
}

// Text for the page's own markup (title and heading): angle brackets would open tags.
QByteArray pageText(const QByteArray &text)
{
    return ReplaceAll(ReplaceAll(toUtf8Bytes(text), "<", "&lt;"), ">", "&gt;");
}

} // namespace

QByteArray CompileFormText(const FieldList &list, const FormTarget &target)
{
    const QByteArray crlf = CrLf();
    QByteArray out = RewriteFormTag(list.formTag, target) + crlf + crlf;
    for (const FieldRow &row : list.rows) {
        if (SameText(GetAttributeValue(row.html, "type"), "hidden"))
            out += row.html + crlf;
        else
            out += row.field + "  " + withRadioLabels(row.html) + "<br><br>" + crlf;
    }
    out += "<input type=" + Quoted("submit") + " value=" + Quoted("Submit") + ">" + crlf;
    out += "<input type=" + Quoted("reset") + " value=" + Quoted("Reset Form") + ">" + crlf;
    out += crlf + "</form>" + crlf;
    return out;
}

Status CompileFormDocument(const QString &path, const FieldList &list, const FormTarget &target)
{
    return WriteFileAtomically(path, CompileFormText(list, target));
}

QByteArray WebPageTitle(const QByteArray &compiledText)
{
    QByteArray title = GetAttributeValue(compiledText, "name");
    return title.isEmpty() ? QByteArrayLiteral("Submission Form") : title;
}

QByteArray WebPageText(const QByteArray &compiledText, const QByteArray &title)
{
    const QByteArray crlf = CrLf();
    // The form is taken as its lines, so its own final line break is replaced by one of ours.
    // The page says it is UTF-8 (a server that names no charset would otherwise leave browsers
    // guessing), so text from older installations is converted to match.
    QByteArray form = toUtf8Bytes(compiledText);
    const QByteArray shownTitle = pageText(title);
    while (form.endsWith('\n') || form.endsWith('\r'))
        form.chop(1);
    QByteArray out;
    for (const QByteArray &line :
         {QByteArrayLiteral("<!DOCTYPE html>"), QByteArrayLiteral("<html>"), QByteArrayLiteral("<head>"),
          "\t<meta charset=" + Quoted("utf-8") + ">", "\t<title>" + shownTitle + "</title>",
          QByteArrayLiteral("</head>"), QByteArray(), "<body bgcolor=" + Quoted("white") + ">", QByteArray(),
          QByteArrayLiteral("<center>"), "<table width=" + Quoted("500") + ">", QByteArrayLiteral("<tr>"),
          QByteArrayLiteral("<td>"), "<h2>" + shownTitle + "</h2>", QByteArray(), form,
          QByteArrayLiteral("</td>"), QByteArrayLiteral("</tr>"), QByteArrayLiteral("</table>"),
          QByteArrayLiteral("</center>"), QByteArray(), QByteArrayLiteral("</body>")})
        out += line + crlf;
    return out + "</html>";
}

} // namespace ostrivane::htmlforms
