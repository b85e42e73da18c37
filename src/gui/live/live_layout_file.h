#pragma once
// The screen an operator set up, kept across runs: the recorders added (their
// connection parameters, in the order added) and the live area (the child panels'
// tree with neighbours and shares, each panel's view, colour scheme, colour and
// sources, design or working mode). One plain-text file, "settings/live_layout.ini"
// below the home folder, written on close and read at start; its format is described
// in the README so that it can be written by hand or by a script.
//
// Plain data and text only (QtCore): the window turns it into sources and panels.
// Sources are kept by the recorder's serial number, never by its device number: the
// numbers are handed out afresh at every start, in the order recorders answer, so a
// recorder that stays silent must not pass its number on to another one's channels.

#include "device/device_model.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velomark::live {

// Bounds a file must keep; anything beyond them makes it damaged (a hostile or broken
// file cannot make the program allocate without limit).
inline constexpr qint64 kLayoutFileMaxBytes = 1024 * 1024;
inline constexpr int kLayoutMaxRecorders = 64;
inline constexpr int kLayoutMaxPanels = 64;
inline constexpr int kLayoutMaxSourcesPerPanel = 512;
inline constexpr int kLayoutMaxSources = 4096; // in all panels together
inline constexpr int kLayoutMaxLineChars = 64 * 1024;
inline constexpr int kLayoutMaxSerialChars = 8; // a recorder's serial number has at most 8
// (What the writer produces within these counts stays below the size and line bounds.)
inline constexpr std::int32_t kLayoutMinPeriod = 1000; // as the connection dialog allows
inline constexpr std::int32_t kLayoutMaxPeriod = 3600 * 1000;
inline constexpr std::uint32_t kLayoutDefaultColor = 0x2c3e50; // RGB 44, 62, 80

// "settings/live_layout.ini" below the home folder.
QString liveLayoutPath();

// One recorder as the connection dialog added it.
struct SavedRecorder {
    TConnection_regim kind = R_VELOWORKER_TCP; // 0 Modbus TCP, 1 Modbus RTU, 2 service TCP, 3 service RS-485
    // Ethernet kinds (0, 2)
    QString host;
    std::uint16_t port = 502;
    // serial kinds (1, 3)
    std::uint8_t portNum = 0; // 3 for COM3
    std::uint8_t address = 1;
    std::uint8_t baudRate = 7; // index 1..7 (2400 … 115200)
    std::int32_t period = 1000; // polling period, ms
    QString serial; // the serial number it answered with when saved; empty when never seen

    static bool isEthernet(TConnection_regim kind) { return kind == R_MODBUS_TCP || kind == R_VELOWORKER_TCP; }
    bool ethernet() const { return isEthernet(kind); }
    // The same recorder connection: kind and address (host and port, or port number
    // and device address); the period and serial number don't count.
    bool sameConnection(const SavedRecorder& other) const;
    friend bool operator==(const SavedRecorder&, const SavedRecorder&) = default;
};

// A channel, relay or digital input of a recorder, kept by its serial number.
enum class SourceUnit : std::uint8_t { Channel = 0, Relay = 1, Input = 2 };
struct SavedSource {
    QString serial;
    SourceUnit unit = SourceUnit::Channel;
    int index = 0; // from 0: channel 0..47, relay 0..15, input 0..11
    friend bool operator==(const SavedSource&, const SavedSource&) = default;
};
// How many of each unit a panel can show (the first 16 relays only).
int sourceUnitCount(SourceUnit unit);

// One child panel: neighbours, shares, split direction, movable edges, view, colours and
// sources, as the child panel keeps them.
struct SavedPanel {
    std::int16_t leftIndex = -1; // the panel whose right edge this one starts at; -1 the area's edge
    std::int16_t topIndex = -1; // the panel whose bottom edge this one starts at
    std::int16_t rightIndex = -1; // the panel that starts at this one's right edge; -1 none
    std::int16_t bottomIndex = -1; // the panel that starts at this one's bottom edge
    std::int16_t widthPart = 100; // share of the area's width, percent
    std::int16_t heightPart = 100;
    std::uint8_t cutDirection = 0; // 0 split by a vertical line, 1 by a horizontal one
    bool moveLeft = false, moveTop = false, moveRight = false, moveBottom = false;
    std::uint8_t view = 0; // 0 digits, 1 bars, 2 trend chart
    std::uint8_t colorScheme = 1; // 0 signalling (one colour), 1 indication (a colour per channel)
    std::uint32_t color = kLayoutDefaultColor; // background, 0xRRGGBB
    std::vector<SavedSource> sources; // channels, then relays, then inputs, each in the order shown
    friend bool operator==(const SavedPanel&, const SavedPanel&) = default;
};

struct LiveLayout {
    std::vector<SavedRecorder> recorders; // in the order added
    std::vector<SavedPanel> panels; // at least one; panel 0 at the top left
    bool designMode = true;
    friend bool operator==(const LiveLayout&, const LiveLayout&) = default;
};

// Whether panels with these numbers of sources (each one's shown and pending sources)
// stay within kLayoutMaxSourcesPerPanel each and kLayoutMaxSources together.
bool sourceCountsFit(const std::vector<int>& perPanel);

// One panel covering the whole area, no recorders, design mode.
LiveLayout defaultLiveLayout();

// ---- the text ----

// The file's text (UTF-8, CR LF line ends). It always reads back: what the reader would
// not take is brought within its bounds (a period or share out of range is clamped,
// recorders and sources beyond the counts and recorders without a usable address are
// left out, a panel tree the reader would refuse, more than 64 panels or a neighbour
// beyond them, is written as one default panel). The window keeps within the counts
// where the operator splits and adds, so that nothing is left out here.
QByteArray formatLiveLayout(const LiveLayout& layout);

struct LayoutParse {
    std::optional<LiveLayout> layout; // empty when the text is damaged
    QString error; // what is wrong and on which line, when damaged
};
// Parses a file's text. Anything the format does not allow (an unknown section or
// key, a number out of its range, a neighbour that does not exist, a bound exceeded,
// bytes that are not UTF-8 text) makes the whole text damaged.
LayoutParse parseLiveLayout(const QByteArray& text);

// What can be kept of a damaged text (always a layout; `error` the first fault): every
// sound recorder section; the panels with their sound keys and source items (a key
// that cannot be read leaves the panel's default, sources beyond the bounds are left
// out) or, when their neighbours do not hold together, one default panel; the mode.
// A line that is not UTF-8 text or holds a zero byte is lost as a line that cannot be
// read is (a section header with it); text over the size bound gives the defaults.
// What it gives always reads back through the writer.
LayoutParse salvageLiveLayout(const QByteArray& text);

// Moves the file at `path` aside as "<path>.bad", or "<path>.bad.2", ".bad.3" … when
// that is taken, so that no earlier copy is replaced. The name used; empty when it could
// not be moved.
QString keepDamagedCopy(const QString& path);

// ---- the file ----

struct LayoutRead {
    enum Status { Missing, Loaded, Damaged };
    Status status = Missing;
    LiveLayout layout; // Missing: the defaults; Damaged: what could be kept of it
    QString error; // Damaged: the reason, for the log
    QString keptAs; // Damaged: where the file was moved (keepDamagedCopy), empty if it could not be moved
};
// Reads the file at `path`. A file that cannot be read or is damaged is moved aside
// (keepDamagedCopy) and what can be kept of it comes back (salvageLiveLayout; the
// defaults when it cannot be read).
LayoutRead readLiveLayoutFile(const QString& path);

// Writes the file at `path` atomically: to "<path>.new", synced to the disk, renamed
// over the old file, the folder synced; the old file stays whole when writing fails.
// Creates the folder. False with `error` set on failure.
bool writeLiveLayoutFile(const QString& path, const LiveLayout& layout, QString* error = nullptr);

// ---- restoring sources by serial number ----

// A recorder present in this run: its device number and the serial number it answered with.
struct PresentRecorder {
    std::int16_t deviceID = 0;
    QString serial;
};

struct ResolvedSources {
    // The sources of present recorders as a selection string ("|1;0;3|1;1;0|", device
    // number, unit, index), in the saved order; "" when there are none.
    QString selection;
    // The sources of recorders absent in this run, in the saved order. They are kept,
    // not shown, and written back on close, so a recorder switched off for one run
    // does not cost the operator the panel's set-up.
    std::vector<SavedSource> pending;
};
// Splits a panel's saved sources into those of present recorders (by serial number;
// with two recorders of one serial number the first one added) and the pending ones.
ResolvedSources resolveSources(const std::vector<SavedSource>& saved, const std::vector<PresentRecorder>& present);

// The sources to save for a panel: what it shows now (a selection string with device
// numbers) turned into serial numbers, then the pending sources of recorders that are
// still absent. Items of device numbers not present, or out of range, are left out.
std::vector<SavedSource> sourcesToSave(
    const QString& selection, const std::vector<PresentRecorder>& present, const std::vector<SavedSource>& pending);

// The recorders of a run, in the order to save: the file's entries in their places
// (each one present with its device number, or absent and kept as it was), then the
// recorders added during the run. A recorder added with the same connection as an
// absent entry takes that entry's place instead of being added twice.
class RecorderRoster {
public:
    RecorderRoster() = default;
    explicit RecorderRoster(std::vector<SavedRecorder> fromFile);

    struct Entry {
        SavedRecorder recorder;
        std::int16_t deviceID = 0; // 0: absent in this run
    };
    const std::vector<Entry>& entries() const { return entries_; }

    // A recorder answered and was registered under `deviceID` with `serial`: entry
    // `fileIndex` of the file (restoring), or -1 for one the operator added.
    void markPresent(int fileIndex, std::int16_t deviceID, const QString& serial);
    void added(const SavedRecorder& recorder, std::int16_t deviceID);

    std::vector<PresentRecorder> present() const;
    std::vector<SavedRecorder> toSave() const;
    // Whether `recorder` can be added within kLayoutMaxRecorders: there is room, or it
    // takes the place of an absent entry with its connection.
    bool fits(const SavedRecorder& recorder) const;

private:
    std::vector<Entry> entries_;
};

} // namespace velomark::live
