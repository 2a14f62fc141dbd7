#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace ostrivane::ui {

class HelpWindow;

/// The maker's web site, behind the about box and the Help menu's web entries.
inline const QString MakerWebAddress = QStringLiteral("https://ostrivane.org");
/// Where suggestions and comments go.
inline const QString MakerMailAddress = QStringLiteral("support@ostrivane.org");

/// Opens the one help window (creating it when needed) at the contents page and raises it.
void ShowHelpContents(QWidget *parent);

/// Opens the one help window at the page of a help context number; an unknown number shows the
/// contents and says so in the window's status bar.
void ShowHelpTopic(QWidget *parent, int context);

/// The program's help window while it exists, else nullptr.
HelpWindow *CurrentHelpWindow();

/// Hands an address to the desktop's default handler (browser, mail program) with the busy
/// pointer shown meanwhile; returns whether the desktop accepted it.
bool OpenWebPage(QWidget *parent, const QUrl &url);

/// Opens a new mail to the address in the default mail program.
void OpenMailTo(QWidget *parent, const QString &address);

/// The "mailto:" URL of an address.
QUrl MailToUrl(const QString &address);

} // namespace ostrivane::ui
