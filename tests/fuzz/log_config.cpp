// Feeds arbitrary bytes to the "s_log.ini" parser and checks the bounds it promises.
#include "foundation/log_config.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<velomark::LogConfig> config = velomark::parseLogConfig(text);
    if (config && (config->level > 4 || config->maxSize < 0 || config->maxSize > velomark::kLogMaxSizeLimit))
        std::abort();
    return 0;
}
