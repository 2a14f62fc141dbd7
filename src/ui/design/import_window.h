#pragma once

#include "htmlforms/form_reader.h"

#include <QDialog>

class QLabel;
class QProgressBar;

namespace ostrivane::ui {

/// "Importing Database": the form reader's status line, progress bar and percentage while it
/// reads a document.
class ImportWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ImportWindow(QWidget *parent = nullptr);

    QString statusText() const;
    int percent() const;

    void setStatus(const QString &text);
    void setPercent(int percent, const QString &label);

private:
    QLabel *m_status = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_percent = nullptr;
};

/// The reader's reports, handed from its worker thread to the window as queued signals.
class FormImportRelay : public QObject, public htmlforms::FormImportProgress
{
    Q_OBJECT
public:
    void statusChanged(const QString &text) override { Q_EMIT status(text); }
    void percentChanged(int percent, const QString &label) override { Q_EMIT progress(percent, label); }

Q_SIGNALS:
    void status(const QString &text);
    void progress(int percent, const QString &label);
};

/// Read a document's form into the list with the import window shown. The reader works on a
/// worker thread and reports through queued signals, so every window repaints meanwhile; the
/// import window is modal, so nothing else starts on the list until it is done.
foundation::Status RunFormImport(QWidget *parent, const QString &documentPath, htmlforms::FieldList &list,
                                 htmlforms::ImportMode mode, int formIndex = 0);

/// The forms of a document (ListDocumentForms), listed on a worker thread with the import
/// window showing the search.
std::vector<htmlforms::DocumentForm> RunFormListing(QWidget *parent, const QString &documentPath);

} // namespace ostrivane::ui
