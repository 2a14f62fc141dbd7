#pragma once

#include <QLabel>

namespace ostrivane::ui {

/// A one-line label that shows as much of its text as fits, cut with "...", and the whole text
/// as its tooltip when cut; it is cut again whenever its width changes. It never asks for more
/// width than it is given, so two of them side by side never push each other out.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_full;
};

} // namespace ostrivane::ui
