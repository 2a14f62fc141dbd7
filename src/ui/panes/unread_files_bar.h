#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ostrivane::ui {

/// "1 file could not be read", "N files could not be read".
QString UnreadFilesText(qsizetype count);

/// A small bar over a pane's list, shown only while files of its folder could not be read: how
/// many, and a button that lists each file with the reason (the same lines the command line
/// prints).
class UnreadFilesBar : public QWidget
{
    Q_OBJECT
public:
    /// buttonText: the button's caption with a mnemonic unique in the window.
    explicit UnreadFilesBar(const QString &buttonText, QWidget *parent = nullptr);
    /// A pane of the bar over the list, for the place a list fills in the main window.
    QWidget *over(QWidget *list);

    /// Each unread file as one line naming it and why; the bar hides when there are none.
    void setReasons(const QStringList &reasons);
    QStringList reasons() const { return m_reasons; }
    QString text() const;
    /// The window listing the files and their reasons, modal.
    void showReasons();

private:
    QStringList m_reasons;
    QLabel *m_text = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace ostrivane::ui
