#pragma once
// The source owner's part of a remote download, as the main window and the remote
// export dialogs drive it: polling stops, the recorder's ranges (archive) or time
// range (journal) are asked for, the chosen interval goes out as export parameters,
// and the received file, reported whole and still compressed, is inflated next to its
// temporary file here, on the caller's thread. What the dialogs then do with the file
// (store it, convert it) is not done here.

#include "device/source_owner.h"
#include "foundation/records.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace velomark::device {

struct OwnerTransferRequest {
    std::int16_t deviceID = 0;
    bool journal = false;
    int range = 1; // archive range, from 1
    std::optional<std::int32_t> from, to; // within the recorder's interval
    Texp_channels channels {}; // empty: all 48
    QString tempPath; // the compressed download; the inflated file is tempPath + ".tdb"
    int waitSeconds = 60; // longest silence of the recorder
    qint64 inflateBound = 0; // the most the received file may inflate to; 0: the default bound
};

struct OwnerTransferResult {
    bool ok = false;
    bool cancelled = false;
    QString error;
    Tparams_for_arch_data_export params; // as sent; params.path is the compressed file
};

// The interval, the archive range and the channels of a download, from what the
// recorder reported (its journal's interval, or its archive ranges) and what the caller
// asked for: a start or end inside the interval narrows it, no channels means all 48.
// Empty when the request fits, else why it does not.
QString chooseTransferInterval(Tparams_for_arch_data_export& params, bool journal, int range,
    const std::optional<std::int32_t>& from, const std::optional<std::int32_t>& to, const Texp_channels& channels,
    const TTime_Interval& journalInterval, const TArch_time_ranges& ranges);

// Inflates the received file `path` next to it (+".tdb"), at most to `bound` bytes (0:
// the default bound), logged as the source's unit logs it; `progress`, when given, then
// gets 50 (journal) or 80 (archive) with the converting caption. false (logged) when the
// stream is damaged or too large, or `stop` turned true meanwhile.
bool inflateReceivedFile(const QString& path, bool serialLine, bool journal, qint64 bound,
    const std::function<void(int, const QString&)>& progress, const std::atomic<bool>* stop = nullptr);

// Why a transfer failed, as the command line says it: the recorder refused or broke off
// the transfer (or its file cannot be inflated); nothing came for `seconds`; the
// recorder did not report its ranges (archive) or time range (journal); and, for a
// refusal reported by the source, the first or that the file at `path` passed its bound.
QString transferBrokenText();
QString transferSilentText(int seconds);
QString rangesMissingText(bool journal);
QString transferRefusedText(const QString& path, qint64 inflateBound);

// Runs the owner's steps of one download up to the inflated file (the download job of
// transfer/download_job.h, waited on). `progress` gets the value and caption as they
// change; `cancelRequested` is asked every few milliseconds. Polling is stopped for the
// transfer and started again after it when it ran before. On failure and on cancel the
// temporary files are gone when it returns.
OwnerTransferResult runOwnerTransfer(TSourceOwner& owner, const OwnerTransferRequest& request,
    const std::function<void(int, const QString&)>& progress, const std::function<bool()>& cancelRequested);

} // namespace velomark::device
