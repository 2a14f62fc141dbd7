#pragma once

#include <QWidget>

class QLabel;

namespace ostrivane::ui {

/// The start-up window: product picture, a status line of what is loading, the version line.
class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SplashScreen(QWidget *parent = nullptr);

    /// Makes the status line "Loading " + word + ". . ." and paints it at once, since start-up
    /// work runs between the event loop's turns.
    void setStatusWord(const QString &word);
    /// The status line as shown.
    QString statusText() const;

private:
    QLabel *m_status = nullptr;
};

} // namespace ostrivane::ui
