// `velomark-cli view`: one or more view builds on an archive, as the viewer runs them,
// with the cache's state and lines after each.

#include "cli/cli.h"
#include "cli/time_options.h"
#include "cli/view_output.h"

#include <optional>
#include <vector>

namespace {

using namespace velomark::cli;

// One --at per build, run in command-line order. The border starts as F_CURRENT and line times
// default to seconds.
struct ViewArgs {
    QString file;
    Texec_task task;
    TBorderArchState border = F_CURRENT;
    std::vector<std::optional<Tarch_time>> starts; // nullopt: the end of the archive
    TimeStyle time = TimeStyle::Epoch;
};

// Only these exact, case-sensitive names are accepted; anything else is nullopt.
std::optional<TBorderArchState> parseBorder(const QString& s)
{
    if (s == QLatin1String("F_BEGIN"))
        return F_BEGIN;
    if (s == QLatin1String("F_PREVIOUS"))
        return F_PREVIOUS;
    if (s == QLatin1String("F_CURRENT"))
        return F_CURRENT;
    return std::nullopt;
}

// The first argument that is not an option is the file, and a second one is rejected as
// unexpected. --channels is required. Every error is written to `err` and gives nullopt.
std::optional<ViewArgs> parseArgs(const QStringList& args, QTextStream& err)
{
    ViewArgs v;
    bool haveTask = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // A --channels or --border with no value after it falls through to the "unexpected
        // argument" branch.
        if (a == QLatin1String("--channels") && hasValue) {
            const auto task = viewout::parseTask(args[++i]);
            if (!task) {
                err << "velomark-cli view: --channels takes 1 to 8 channel numbers 1..48, e.g. 1,3\n";
                return std::nullopt;
            }
            v.task = *task;
            haveTask = true;
        } else if (a == QLatin1String("--at")) {
            if (!hasValue) {
                err << "velomark-cli view: " << missingTimeError(a) << "; --at also takes end\n";
                return std::nullopt;
            }
            const QString value = args[++i];
            // The literal "end" asks for the archive's end instead of a time.
            if (value == QLatin1String("end")) {
                v.starts.push_back(std::nullopt);
                continue;
            }
            Tarch_time at;
            QString error;
            if (!takeTime(a, value, at, error)) {
                err << "velomark-cli view: " << error << "; --at also takes end\n";
                return std::nullopt;
            }
            v.starts.push_back(at);
        } else if (a == QLatin1String("--time")) {
            QString error = QStringLiteral("--time takes epoch or text");
            if (!hasValue || !takeTimeStyle(args[++i], v.time, error)) {
                err << "velomark-cli view: " << error << '\n';
                return std::nullopt;
            }
        } else if (a == QLatin1String("--border") && hasValue) {
            const auto b = parseBorder(args[++i]);
            if (!b) {
                err << "velomark-cli view: --border takes F_BEGIN, F_PREVIOUS or F_CURRENT\n";
                return std::nullopt;
            }
            v.border = *b;
        } else if (!a.startsWith(QLatin1String("--")) && v.file.isEmpty()) {
            v.file = a;
        } else {
            err << "velomark-cli view: unexpected argument '" << a << "'\n";
            return std::nullopt;
        }
    }
    // Checked only after every argument is read, so a bad option is reported before a missing file
    // or channel list.
    if (v.file.isEmpty() || !haveTask) {
        err << "usage: velomark-cli view FILE --channels 1,3 [--at TIME | --at end] "
               "[--border F_BEGIN|F_PREVIOUS|F_CURRENT] [--time epoch|text]\n";
        return std::nullopt;
    }
    // Without --at, one build runs at the end of the archive.
    if (v.starts.empty())
        v.starts.push_back(std::nullopt);
    return v;
}

// Returns 2 on bad arguments or an archive that cannot be opened. A failed build sets the result
// to 1, but its cache is still printed and the later builds still run.
int runView(const QStringList& args, Io& io)
{
    const auto parsed = parseArgs(args, io.err);
    if (!parsed)
        return 2;
    auto view = viewout::openArchive(QStringLiteral("view"), parsed->file, io);
    if (!view)
        return 2;
    *view->out_channels_ptr = parsed->task;
    // The border is set once, before the first build. The state printed after each build is read
    // back from the view, so it shows what that build left.
    view->set_gBorder_State(parsed->border);
    int status = 0;
    for (const auto& at : parsed->starts) {
        // A build at a given time first empties the cache's count and cursor; a build at the end
        // keeps what the previous build left.
        if (at) {
            // As the viewer moves to a new time.
            view->unionData().rec_count = 0;
            view->unionData().cursor_id = 0;
            view->set_gStart_time(*at);
        } else {
            view->set_gStart_time_to_end();
        }
        if (!view->UpdateViewCash()) {
            io.err << "velomark-cli view: the view build failed\n";
            status = 1;
        }
        const Tarch_union_cash& cache = view->unionData();
        // The state line is printed even after a failed build, so the lines that follow may be
        // whatever the cache still held.
        io.out << "rec_count=" << cache.rec_count << " cursor_id=" << cache.cursor_id
               << " main_chan=" << cache.main_chan_inf.chan_id << " main_period=" << cache.main_chan_inf.period
               << " border=" << border_state_name(view->gBorder_State()) << '\n';
        viewout::writeLines(cache, parsed->task.channels_count, io.out, parsed->time);
    }
    return status;
}

// Registers view; --at may be repeated, each occurrence adding a build.
VELOMARK_CLI_COMMAND({ QStringLiteral("view"),
    QStringLiteral("view FILE --channels 1,3 [--at TIME|end]... [--border STATE] [--time epoch|text]"),
    QStringLiteral("build the viewer's line cache of an archive and print its lines"), runView });

} // namespace
