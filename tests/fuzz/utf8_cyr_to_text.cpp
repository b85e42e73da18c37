// Feeds arbitrary recorder strings to the decoder and checks what it promises: it
// never reads past `len` or a zero byte, and never makes more characters than bytes.
#include "foundation/text_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses how much of the rest the caller claims as the length.
    const int len = static_cast<int>(data[0]) % 4 == 0 ? static_cast<int>(size - 1) : static_cast<int>(data[0] % 64);
    const std::vector<std::uint8_t> bytes(data + 1, data + size); // exact size: reads past it are caught
    const int usable = std::min<int>(len, static_cast<int>(bytes.size()));
    const QString text = utf8_cyr_to_text(bytes.data(), usable);
    const void* zero = usable > 0 ? std::memchr(bytes.data(), 0, static_cast<size_t>(usable)) : nullptr;
    const int limit = zero ? static_cast<int>(static_cast<const std::uint8_t*>(zero) - bytes.data()) : usable;
    if (text.size() > std::max(limit, 0))
        std::abort();
    for (QChar c : text)
        if (c.unicode() == 0)
            std::abort();
    if (utf8_cyr_to_text(bytes.data(), limit) != text) // everything after the zero byte is ignored
        std::abort();
    return 0;
}
