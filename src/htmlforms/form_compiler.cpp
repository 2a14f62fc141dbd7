#include "htmlforms/form_compiler.h"

#include "htmlforms/attribute_rules.h"

#include "foundation/settings.h"
#include "foundation/text_helpers.h"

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
    return "<input name=" + Quoted(name) + " size=" + Quoted("20") + " maxlength=" + Quoted("20") + " type="
           + Quoted("text") + ">";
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

QByteArray CompileFormText(const FieldList &list, const FormTarget &target)
{
    const QByteArray crlf = CrLf();
    QByteArray out = RewriteFormTag(list.formTag, target) + crlf + crlf;
    for (const FieldRow &row : list.rows) {
        if (SameText(GetAttributeValue(row.html, "type"), "hidden"))
            out += row.html + crlf;
        else
            out += row.field + "  " + row.html + "<br><br>" + crlf;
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
    QByteArray form = compiledText;
    while (form.endsWith('\n') || form.endsWith('\r'))
        form.chop(1);
    QByteArray out;
    for (const QByteArray &line :
         {QByteArrayLiteral("<html>"), QByteArrayLiteral("<head>"), "\t<title>" + title + "</title>",
          QByteArrayLiteral("</head>"), QByteArray(), "<body bgcolor=" + Quoted("white") + ">", QByteArray(),
          QByteArrayLiteral("<center>"), "<table width=" + Quoted("500") + ">", QByteArrayLiteral("<tr>"),
          QByteArrayLiteral("<td>"), "<h2>" + title + "</h2>", QByteArray(), form,
          QByteArrayLiteral("</td>"), QByteArrayLiteral("</tr>"), QByteArrayLiteral("</table>"),
          QByteArrayLiteral("</center>"), QByteArray(), QByteArrayLiteral("</body>")})
        out += line + crlf;
    return out + "</html>";
}

} // namespace ostrivane::htmlforms
