/*
 * Maps help context numbers to resource URLs in the help book compiled into the program, and lists
 * the book's pages for the contents list. Both come from two constant tables, and LoadHelpBook
 * must run before any of those qrc URLs can load.
 */
#include "ui/shell/help_topics.h"

#include <QtGlobal>

#include <iterator>

// Outside any namespace: Q_INIT_RESOURCE declares the generated function where it stands. The
// book is compiled into a static library, whose resource object the linker would otherwise drop.
static void initHelpBookResources()
{
    Q_INIT_RESOURCE(help);
}

namespace ostrivane::ui {

void LoadHelpBook()
{
    // A function-local static is initialised only once, so the comma expression registers the
    // resources on the first call and every later call does nothing.
    static const bool loaded = (initHelpBookResources(), true);
    Q_UNUSED(loaded);
}

namespace {

struct TopicEntry
{
    int context;
    const char *url;
};

// Sorted by context number. The wizard's entries follow its page order.
constexpr TopicEntry Topics[] = {
    {HelpTopicContents, "qrc:/help/index.html"},
    {HelpTopicComposer, "qrc:/help/composer.html"},
    {HelpTopicImporter, "qrc:/help/importing.html#questions"},
    {HelpTopicWizardFirstPage + 0, "qrc:/help/wizard.html#welcome"},
    {HelpTopicWizardFirstPage + 1, "qrc:/help/wizard.html#create-new"},
    {HelpTopicWizardFirstPage + 2, "qrc:/help/wizard.html#fields"},
    {HelpTopicWizardFirstPage + 3, "qrc:/help/wizard.html#email-field"},
    {HelpTopicWizardFirstPage + 4, "qrc:/help/wizard.html#hidden-fields"},
    {HelpTopicWizardFirstPage + 5, "qrc:/help/wizard.html#database-name"},
    {HelpTopicWizardFirstPage + 6, "qrc:/help/wizard.html#congratulations"},
};
// The table holds three fixed topics plus one entry per wizard page, 3 + 7 = 10, so a wizard page
// added without its entry stops the build.
static_assert(std::size(Topics) == 3 + HelpTopicWizardPageCount);

struct PageEntry
{
    const char *title;
    const char *file;
};

// Listed in reading order; HelpBookPages joins each file name to "qrc:/help/".
constexpr PageEntry Pages[] = {
    {"Contents", "index.html"},
    {"Getting started", "getting-started.html"},
    {"Receiving form posts", "receiving.html"},
    {"Databases and records", "databases.html"},
    {"Message events", "events.html"},
    {"Writing a message", "composer.html"},
    {"Sending", "sending.html"},
    {"Importing a mailbox", "importing.html"},
    {"HTML forms", "html-forms.html"},
    {"New Database Wizard", "wizard.html"},
    {"Settings", "settings.html"},
    {"Command line", "command-line.html"},
    {"Where the files live", "files.html"},
};

} // namespace

QString HelpPageForTopic(int context)
{
    // A linear search that does not rely on the sort order; an unknown number, say 13, falls
    // through to the empty string.
    for (const TopicEntry &entry : Topics) {
        if (entry.context == context)
            return QString::fromLatin1(entry.url);
    }
    return {};
}

QList<int> HelpTopicNumbers()
{
    QList<int> numbers;
    numbers.reserve(std::size(Topics));
    // The numbers come out ascending because the table is written in context order: 0, 12, 30,
    // then 70 to 76.
    for (const TopicEntry &entry : Topics)
        numbers.append(entry.context);
    return numbers;
}

QList<HelpBookPage> HelpBookPages()
{
    QList<HelpBookPage> pages;
    pages.reserve(std::size(Pages));
    for (const PageEntry &page : Pages)
        pages.append({QString::fromLatin1(page.title), QStringLiteral("qrc:/help/") + QLatin1String(page.file)});
    return pages;
}

} // namespace ostrivane::ui
