#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;

namespace ostrivane::ui {

/// The about box: product, version, the maker's web and mail addresses as links.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    /// Opens a clicked link; by default OpenWebPage for the web address and OpenMailTo for the
    /// mail address.
    using LinkOpener = std::function<void(const QUrl &)>;

    explicit AboutDialog(QWidget *parent = nullptr);

    /// Replaces what a click on a link does (tests keep the browser and mail program shut).
    void setLinkOpener(LinkOpener opener);

    /// The two link labels, named "webLink" and "mailLink".
    QLabel *webLink() const { return m_webLink; }
    QLabel *mailLink() const { return m_mailLink; }

private:
    void openLink(const QUrl &url);

    LinkOpener m_opener;
    QLabel *m_webLink = nullptr;
    QLabel *m_mailLink = nullptr;
};

} // namespace ostrivane::ui
