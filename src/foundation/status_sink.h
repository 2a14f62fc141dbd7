#pragma once

#include <QString>

namespace ostrivane::foundation {

/// Where the core reports progress: the main window's two status panels, or a terminal.
class StatusSink
{
public:
    virtual ~StatusSink() = default;
    /// The first panel: what is happening.
    virtual void SetStatusText(const QString &text) = 0;
    /// The second panel: progress figures.
    virtual void SetProgressText(const QString &text) { Q_UNUSED(text); }
};

/// A sink that drops everything.
class NullStatusSink : public StatusSink
{
public:
    void SetStatusText(const QString &) override {}
};

} // namespace ostrivane::foundation
