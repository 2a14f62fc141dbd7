#pragma once

#include <QMainWindow>
#include <QUrl>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class QToolButton;
class QWidget;

namespace ostrivane::ui {

/// The help book: a contents list beside a browser of the pages compiled into the program,
/// with back, forward, contents and a find bar. ShowHelpContents/ShowHelpTopic keep one of it.
class HelpWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum class FindDirection { Forward, Backward };

    explicit HelpWindow(QWidget *parent = nullptr);

    /// Shows a page of the book ("qrc:/help/page.html", with "#anchor" for a section).
    void showPage(const QUrl &url);
    /// Shows the contents page.
    void showContents();
    /// The page (and anchor) shown now.
    QUrl currentPage() const;
    /// A note in the status bar.
    void showStatusMessage(const QString &text);
    /// Opens the find bar with the cursor in its text box.
    void openFindBar();
    /// Looks for the text from the current selection on, wrapping around the page once; selects
    /// it and returns true when found, otherwise says "Not found" in the find bar.
    bool findText(const QString &text, FindDirection direction);

    QTextBrowser *browser() const { return m_browser; }
    QListWidget *contentsList() const { return m_contents; }
    QAction *backAction() const { return m_back; }
    QAction *forwardAction() const { return m_forward; }
    QAction *contentsAction() const { return m_home; }
    QAction *findAction() const { return m_find; }
    QLineEdit *findEdit() const { return m_findEdit; }
    QLabel *findFeedback() const { return m_findFeedback; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildFindBar();
    void selectContentsEntry(const QUrl &url);
    void closeFindBar();

    QTextBrowser *m_browser = nullptr;
    QListWidget *m_contents = nullptr;
    QAction *m_back = nullptr;
    QAction *m_forward = nullptr;
    QAction *m_home = nullptr;
    QAction *m_find = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QToolButton *m_findNext = nullptr;
    QToolButton *m_findPrevious = nullptr;
    QLabel *m_findFeedback = nullptr;
};

} // namespace ostrivane::ui
