#pragma once

#include <QList>
#include <QString>

namespace ostrivane::ui {

/// Help context numbers that windows pass to ShowHelpTopic.
inline constexpr int HelpTopicContents = 0;
inline constexpr int HelpTopicComposer = 12;
inline constexpr int HelpTopicImporter = 30;
/// The New Database Wizard's page k (0 to HelpTopicWizardPageCount - 1) has topic 70 + k.
inline constexpr int HelpTopicWizardFirstPage = 70;
inline constexpr int HelpTopicWizardPageCount = 7;

/// One page of the help book as the contents list shows it.
struct HelpBookPage
{
    QString title;
    QString url; // "qrc:/help/....html"
};

/// Registers the help book's resources (":/help/"); the help window does so itself.
void LoadHelpBook();

/// The resource URL of a help context number ("qrc:/help/composer.html", "#anchor" where the
/// topic is a section of a page); empty for a number the book does not know.
QString HelpPageForTopic(int context);

/// Every context number HelpPageForTopic knows, in ascending order.
QList<int> HelpTopicNumbers();

/// The help book's pages in reading order, the contents page first.
QList<HelpBookPage> HelpBookPages();

} // namespace ostrivane::ui
