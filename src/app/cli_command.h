#pragma once

#include "foundation/clock.h"
#include "foundation/connection_settings.h"
#include "foundation/settings.h"
#include "workspace/workspace.h"

#include <QStringList>
#include <QTextStream>

#include <optional>
#include <vector>

namespace ostrivane::cli {

/// Exit statuses of ostrivane-cli.
enum Exit : int {
    ExitOk = 0,
    ExitNo = 1,        // the command's "no" answer (not a form post, no form in the document)
    ExitError = 2,     // bad arguments or a refused operation; one line on standard error
    ExitServer = 3,    // a mail server reported an error
    ExitStopped = 130, // stopped by SIGINT or SIGTERM, as a shell reports an interrupted command
};

/// What every command gets: the open workspace (with its program folder, settings and clock) and
/// the streams.
struct Context
{
    Context(workspace::Workspace &workspace, QTextStream &out, QTextStream &err)
        : workspace(workspace), programFolder(workspace.programFolder()), settings(workspace.settings()),
          clock(&workspace.clock()), out(&out), err(&err)
    {
    }

    /// How much a long command prints: Normal shows progress only on a terminal; Verbose always;
    /// Quiet only errors.
    enum class Verbosity { Quiet, Normal, Verbose };

    workspace::Workspace &workspace;
    Verbosity verbosity = Verbosity::Normal;
    QString programFolder;
    foundation::Settings &settings;
    foundation::Clock *clock = nullptr;
    QTextStream *out = nullptr;
    QTextStream *err = nullptr;

    /// One clear error line on standard error; returns ExitError.
    int fail(const QString &message) const;
    /// Save the settings; on failure report it and return false.
    bool saveSettings() const;
    /// The connection file beside the settings, its problems reported on standard error; the
    /// defaults stand for what it lacks.
    foundation::ConnectionSettings loadConnection() const;
    /// The connection settings for talking to a server: none (the problems reported) when the
    /// file has a bad line, since a misspelt security mode would fall back to plain text and
    /// send the passwords unencrypted.
    std::optional<foundation::ConnectionSettings> connectionForServers() const;
};

using CommandFunction = int (*)(Context &context, const QStringList &args);

struct Command
{
    const char *name;
    const char *usage;
    CommandFunction run;
};

/// The table of commands; each cli_*.cpp file adds its own with OSTRIVANE_CLI_COMMAND.
std::vector<Command> &commands();

struct Registrar
{
    Registrar(const char *name, const char *usage, CommandFunction run) { commands().push_back({name, usage, run}); }
};

} // namespace ostrivane::cli

#define OSTRIVANE_CLI_CONCAT2(a, b) a##b
#define OSTRIVANE_CLI_CONCAT(a, b) OSTRIVANE_CLI_CONCAT2(a, b)
/// Register a command: OSTRIVANE_CLI_COMMAND("parse", "parse [FILE|-]", runParse);
#define OSTRIVANE_CLI_COMMAND(name, usage, fn) \
    static const ::ostrivane::cli::Registrar OSTRIVANE_CLI_CONCAT(s_registrar_, __LINE__)(name, usage, fn)
