#pragma once
// The recorders' service protocol as pure code, shared by the TCP source and the
// RS-485 line: building frames, finding frames in a stream of reply bytes, the request
// payloads, decoding the reply payloads, and the small rules of a file transfer
// (progress step, caption dots, when a package exchange is over).
//
// A frame is "****", the payload length N as three decimal digits, N payload bytes
// (byte 0 is the command or reply code), "++++" and two bytes sent as zero.

#include "export/export_params.h"
#include "foundation/arch_time.h"
#include "foundation/measurement.h"
#include "foundation/records.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace velomark::svc {

inline constexpr int kFrameOverhead = 13; // prefix 4 + length 3 + suffix 4 + 2 trailing bytes
inline constexpr int kPayloadOffset = 7;
inline constexpr int kMaxPayload = 999;
inline constexpr int kPackagePayload = 520; // code, 3 reserved, number, 512 data bytes
inline constexpr int kPackageData = 512;
inline constexpr int kPackagesPerRequest = 15;
inline constexpr int kIdle = 254; // the worker's "no request" state

// Request codes.
enum : std::uint8_t {
    REQ_VALUES = 10,
    REQ_SETTINGS = 20,
    REQ_SERIAL = 110,
    REQ_ARCH_RANGES_PREPARE = 206,
    REQ_ARCH_RANGES = 208,
    REQ_ARCH_TIME_PREPARE = 210, // never sent by the program
    REQ_ARCH_TIME = 212,
    REQ_ARCH_BUILD = 220,
    REQ_ARCH_PACKAGES = 204,
    REQ_ARCH_CANCEL = 240,
    REQ_JOUR_TIME_PREPARE = 140,
    REQ_JOUR_TIME = 142,
    REQ_JOUR_BUILD = 150,
    REQ_JOUR_PACKAGES = 134,
    REQ_JOUR_CANCEL = 170,
};

// Reply codes.
enum : std::uint8_t {
    REP_VALUES = 11,
    REP_SETTINGS = 21,
    REP_SERIAL = 111,
    REP_ARCH_RANGES_PREPARED = 207,
    REP_ARCH_RANGES = 209,
    REP_ARCH_TIME_PREPARED = 211,
    REP_ARCH_TIME = 213,
    REP_ARCH_BUILD = 221,
    REP_ARCH_PACKAGE = 201,
    REP_ARCH_NOT_READY = 203,
    REP_ARCH_COMPLETE = 202,
    REP_ARCH_CANCELLED = 241,
    REP_JOUR_TIME_PREPARED = 141,
    REP_JOUR_TIME = 143,
    REP_JOUR_BUILD = 151,
    REP_JOUR_PACKAGE = 131,
    REP_JOUR_NOT_READY = 133,
    REP_JOUR_COMPLETE = 132,
    REP_JOUR_CANCELLED = 171,
};

} // namespace velomark::svc

// The step a caller asks for; the request timer stores one (order fixed).
enum TRequest_cmd : std::uint8_t {
    cmd_ARCHIVE_TIME = 0,
    cmd_ARCHIVE_RANGE = 1,
    cmd_JOURNAL_TIME = 2,
    cmd_ARCHIVE_DATA_START = 3,
    cmd_JOURNAL_DATA_START = 4,
    cmd_ARCHIVE_DATA = 5,
    cmd_JOURNAL_DATA = 6,
    cmd_ARCHIVE_CANCEL = 7,
    cmd_JOURNAL_CANCEL = 8,
};

enum TReciveErrorCod : std::uint8_t {
    err_ARCHIVER_CONNECTION = 0,
    err_JOURNALER_CONNECTION = 1,
};

namespace velomark::svc {

// ---- frames ----

// The whole frame around `payload`; empty when the payload is not 1..999 bytes long.
QByteArray build_frame(const QByteArray& payload);

// One frame found in a stream: where it starts and its payload length.
struct FrameRef {
    std::size_t offset = 0; // of "****"
    int length = 0; // N
    std::uint8_t code = 0; // payload byte 0
    const std::uint8_t* payload = nullptr; // N bytes
};

// The one way frames are found, in a whole reply stream (TCP) as in bytes still
// arriving (the serial line, the TCP source's framed reads): from `from`, search for
// "****"; a candidate whose three length characters are not all digits, whose length
// is 0, or whose payload is not followed by "++++" is passed over by going on 7 bytes
// past its prefix.
struct FrameSearch {
    enum Outcome {
        NoPrefix, // no frame begins before `offset` (a prefix may still begin there)
        Incomplete, // a frame begins at `offset` and more bytes are needed (`length` -1 until known)
        Found, // a frame at `offset` with payload `length`
    };
    Outcome outcome = NoPrefix;
    std::size_t offset = 0;
    int length = -1;
    std::size_t searchedFrom = 0; // where the last search for a prefix began
};
// `streamEnds`: no more bytes follow `size`, so a frame cut by the end is passed over
// like a bad one, and the two trailing bytes may be missing at the very end; otherwise a
// frame is found once all its N + 13 bytes are there.
FrameSearch find_frame(const std::uint8_t* data, std::size_t size, std::size_t from, bool streamEnds);

// Walks a stream the way the sources read replies (find_frame on a stream that ends): a frame whose
// three length characters are not all digits, whose length is 0, or that is not
// followed by "++++" (also one cut off by the end of the stream) is skipped by going
// on 7 bytes past its prefix; after a frame the search goes on right after it.
// `onFrame` gets each frame in order and returns false to stop. The result is false
// when a search found no prefix before the stream ended (the sources log that), true
// when the walk reached the end right after a frame or was stopped.
bool scan_frames(const std::uint8_t* data, std::size_t size, const std::function<bool(const FrameRef&)>& onFrame);
inline bool scan_frames(const QByteArray& data, const std::function<bool(const FrameRef&)>& onFrame)
{
    return scan_frames(
        reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()), onFrame);
}

// Length of the frame starting at `header` (at least 7 bytes: prefix and length),
// -1 when the header is not "****" followed by three digits.
int frame_length_from_header(const std::uint8_t* header);

// ---- requests ----

inline constexpr int kArchBuildPayload = 152;
inline constexpr int kJourBuildPayload = 96;
inline constexpr int kPackagesRequestPayload = 8;

// The 220 payload (archive range, interval, change flags, channels).
std::array<std::uint8_t, kArchBuildPayload> arch_build_payload(const Tparams_for_arch_data_export& p);
// The 150 payload (interval and change flags).
std::array<std::uint8_t, kJourBuildPayload> jour_build_payload(const Tparams_for_arch_data_export& p);
// The 204/134 payload carrying the number of the last package received.
std::array<std::uint8_t, kPackagesRequestPayload> packages_payload(std::uint8_t code, std::int32_t last_package);

// The frame of request `code`. 220 and 150 take `params` (zero parameters when null),
// 204 and 134 take `last_package`; every other code is a one-byte payload.
QByteArray request_frame(std::uint8_t code, const Tparams_for_arch_data_export* params, std::int32_t last_package);

// ---- replies ----

inline constexpr int kValuesCount = kMaxChannels;
inline constexpr int kRelayCount = 32;
inline constexpr int kInputCount = 12;
inline constexpr int kValuesPayload = 426; // up to the last digital-input bitmap byte

struct ValuesReply {
    std::array<double, kValuesCount> values {};
    std::array<std::uint8_t, kRelayCount> relays {};
    std::array<std::uint8_t, kInputCount> inputs {};
};
// false when the payload is shorter than 426 bytes.
bool decode_values(const std::uint8_t* payload, int n, ValuesReply& out);
// The 11 payload (the other bytes zero).
QByteArray encode_values(const ValuesReply& v);

// The bitmap of `count` states (the inverse of velomark::device::unpack_bits).
void pack_bit_states(const std::uint8_t* states, int count, std::uint8_t* bitmap);

// Signed 32-bit number at payload bytes 4..7 (settings chunk number, package number);
// 0 when the payload is shorter than 8 bytes.
std::int32_t payload_number(const std::uint8_t* payload, int n);
// A preparation reply's "accepted" flag (byte 1 is 1).
bool payload_accepted(const std::uint8_t* payload, int n);
// The serial number: up to 7 characters from byte 1, ending at a zero byte.
QString decode_serial(const std::uint8_t* payload, int n);
// The range list: payload bytes 0..391 (missing bytes read as zero).
TArch_time_ranges decode_ranges(const std::uint8_t* payload, int n);
// The interval at bytes 4..11 (missing bytes read as zero).
TTime_Interval decode_interval(const std::uint8_t* payload, int n);

// ---- transfer rules ----

// Whether a package exchange (204/134) is over after frame number `index` (1-based)
// with reply `code` and payload length `n`, `total` bytes read so far.
bool packages_exchange_over(std::uint8_t code, int index, int n, std::size_t total);
inline constexpr std::size_t kPackagesExchangeLimit = 7995; // 15 frames of 533 bytes
inline constexpr std::size_t kSettingsExchangeLimit = 4264;
// No reply to a one-byte request is longer than the settings block.
inline constexpr std::size_t kReplyExchangeLimit = kSettingsExchangeLimit;

// Bytes an exchange of request `code` reads before it ends, whatever they are.
std::size_t exchange_read_limit(std::uint8_t code);
// Whether the reply to request `code` is read frame by frame (packages and settings).
bool framed_exchange(std::uint8_t code);

// Reads the reply to a package (204/134) or settings (20) request frame by frame: a
// header of 8 bytes (prefix, length, code), then the rest of the frame. Frames are found
// the way scan_frames finds them, so bytes that are no frame are passed over; every byte
// read counts towards the exchange's limit. A package exchange is over after a frame
// 202, 203, 132 or 133, after a 15th frame shorter than a package, or at 7995 bytes; a
// settings exchange after chunk 1 or at 4264 bytes. A frame whose header came before the
// limit is read whole, so an exchange never reads more than its limit and one frame.
class FramedReplyReader {
public:
    explicit FramedReplyReader(std::uint8_t request);
    // How many more bytes to read, given every byte of the exchange read so far (the
    // same bytes again, with the new ones appended); 0 once the exchange is over.
    std::size_t wanted(const std::uint8_t* data, std::size_t size);
    std::size_t wanted(const QByteArray& stream)
    {
        return wanted(
            reinterpret_cast<const std::uint8_t*>(stream.constData()), static_cast<std::size_t>(stream.size()));
    }
    int frames() const { return frames_; }

private:
    bool overAfter(const FrameRef& f, std::size_t size) const;

    std::uint8_t request_;
    std::size_t pos_ = 0; // where the search for the next frame goes on
    int frames_ = 0;
    bool over_ = false;
};

// Archive progress step: 1700 for a day or more, else one seventieth of the estimated
// number of 512-byte packages (728 bytes a second for 48 channels); at least 1.
std::int32_t archive_progress_step(const Tparams_for_arch_data_export& p);
inline constexpr std::int32_t kJournalProgressStep = 800;

// The waiting caption's dots: base → base. → base.. → base... → base; any other
// caption stays as it is.
QString next_caption_dots(const QString& caption);
QString building_caption(); // "Формирование файла"
QString transfer_caption(); // "Передача данных"
QString converting_caption(); // "Конвертация данных"

} // namespace velomark::svc
