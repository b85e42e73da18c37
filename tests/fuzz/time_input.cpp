// Feeds arbitrary option text to the time reader and checks what it promises: a time
// it takes lies in the archive's range with 0..999 ms and reads back from its own
// readable text; a text it refuses comes with a reason.
#include "foundation/time_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size); // exact size: reads past it are caught
    const velomark::TimeInput r = velomark::parseTimeInput(std::string_view(text));
    if (!r.ok) {
        if (r.problem.isEmpty())
            std::abort();
        return 0;
    }
    if (r.time.msec_t < 0 || r.time.msec_t > 999)
        std::abort();
    const QByteArray readable = velomark::readableTimeText(r.time, true).toUtf8();
    const velomark::TimeInput back
        = velomark::parseTimeInput(std::string_view(readable.constData(), static_cast<std::size_t>(readable.size())));
    if (!back.ok || !(back.time == r.time))
        std::abort();
    return 0;
}
