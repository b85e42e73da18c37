// `velomark-cli print`: the lines the print dialog would print for an interval of an
// archive, in the blocks of up to 10000 lines the print cache fetches them in. A block is
// not a printed page: how many lines a page holds depends on the paper and the layout.

#include "cli/cli.h"
#include "cli/time_options.h"
#include "cli/view_output.h"

#include <optional>

namespace {

using namespace velomark::cli;

int runPrint(const QStringList& args, Io& io)
{
    QString file;
    std::optional<Texec_task> task;
    std::optional<std::int32_t> from;
    std::optional<std::int32_t> to;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--channels") && hasValue) {
            task = viewout::parseTask(args[++i]);
            ok = task.has_value();
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            Tarch_time t;
            QString error = missingTimeError(a);
            if (!hasValue || !takeTime(a, args[++i], t, error)) {
                io.err << "velomark-cli print: " << error << '\n';
                return 2;
            }
            (a == QLatin1String("--from") ? from : to) = t.sec_t; // pages are built from whole seconds
        } else if (!a.startsWith(QLatin1String("--")) && file.isEmpty()) {
            file = a;
        } else {
            ok = false;
        }
        if (!ok) {
            io.err << "velomark-cli print: bad argument '" << a << "'\n";
            return 2;
        }
    }
    if (file.isEmpty() || !task || !from || !to) {
        io.err << "usage: velomark-cli print FILE --channels 1,3 --from TIME --to TIME\n";
        return 2;
    }
    auto view = viewout::openArchive(QStringLiteral("print"), file, io);
    if (!view)
        return 2;
    *view->out_channels_ptr = *task;
    view->userInterval() = { *from, *to };
    if (!view->RequestNewCash()) {
        io.err << "velomark-cli print: the print could not be prepared (see the log)\n";
        return 1;
    }
    for (int block = 1;; ++block) {
        const Tarch_union_cash& cache = view->unionPrintData();
        if (cache.rec_count <= 0)
            break;
        io.out << "block " << block << '\n';
        viewout::writeLines(cache, task->channels_count, io.out);
        if (!view->UpdatePrintCash()) {
            io.err << "velomark-cli print: building block " << block + 1 << " failed\n";
            return 1;
        }
    }
    view->FinalizeWorkData();
    return 0;
}

VELOMARK_CLI_COMMAND({ QStringLiteral("print"), QStringLiteral("print FILE --channels 1,3 --from TIME --to TIME"),
    QStringLiteral("print the lines of an archive interval in print-cache blocks"), runPrint });

} // namespace
