#pragma once
// Shared by the `view` and `print` commands: opening an archive as the viewer does,
// reading the channel list of a task, and writing cache lines as text.

#include "cli/cli.h"
#include "cli/time_options.h"
#include "view/view_cache.h"

#include <memory>
#include <optional>

namespace velomark::cli::viewout {

// Opens `path` with a viewer data object; on failure writes one line naming the
// reason and the error code to io.err and returns null.
std::unique_ptr<TDB_View> openArchive(const QString& command, const QString& path, Io& io);

// "1,3,5" → the task's channel list (1..8 numbers, each 1..48) with rec_limit 10000.
std::optional<Texec_task> parseTask(const QString& text);

// "index;sec;msec;v1;v2;…" for each of the cache's lines; with TimeStyle::Text
// "index;YYYY-MM-DD HH:MM:SS.mmm;v1;v2;…".
void writeLines(const Tarch_union_cash& cache, int channels, QTextStream& out, TimeStyle style = TimeStyle::Epoch);

// A value in the shortest decimal text that reads back to the same double.
QString valueText(double v);

} // namespace velomark::cli::viewout
