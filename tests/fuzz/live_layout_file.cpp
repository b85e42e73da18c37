// Feeds arbitrary bytes to the reader of the saved screen ("settings/live_layout.ini"):
// it must never crash, a text it accepts must come back the same through the writer, and
// what it salvages of any text must too.
#include "live/live_layout_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velomark::live;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const LayoutParse salvaged = salvageLiveLayout(text);
    if (!salvaged.layout)
        std::abort();
    const LayoutParse kept = parseLiveLayout(formatLiveLayout(*salvaged.layout));
    if (!kept.layout || !(*kept.layout == *salvaged.layout))
        std::abort();
    const LayoutParse parsed = parseLiveLayout(text);
    if (!parsed.layout)
        return parsed.error.isEmpty() || salvaged.error.isEmpty() ? (std::abort(), 0) : 0;
    if (!salvaged.error.isEmpty() || !(*salvaged.layout == *parsed.layout))
        std::abort();
    const LiveLayout& layout = *parsed.layout;
    if (layout.panels.empty() || layout.panels.size() > kLayoutMaxPanels
        || layout.recorders.size() > kLayoutMaxRecorders)
        std::abort();
    const LayoutParse again = parseLiveLayout(formatLiveLayout(layout));
    if (!again.layout || !(*again.layout == layout))
        std::abort();
    return 0;
}
