#pragma once
// The parameters of an archive export, handed from a dialog to an export object or a
// recorder source: interval, change flags, serial number, date format and channels.
// The 332-byte stored form is read and written by explicit encode/decode functions.

#include "export/csv_out_file.h"
#include "foundation/records.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct Tparams_for_arch_data_export {
    std::int32_t arch_store_id = 0;
    std::int32_t time_from = 0;
    std::int32_t time_to = 0;
    QString path; // stored as length-prefixed 8-bit text, at most 255 characters
    bool fromChanged = false;
    bool toChanged = false;
    QString serial; // stored as length-prefixed 8-bit text, at most 8 characters
    TCsvDateFormat date_format = DATE_TIME_MSEC;
    Texp_channels exp_ch {};
    // Not stored: the encoding of the CSV files (Windows-1251 unless chosen otherwise).
    velomark::CsvEncoding encoding = velomark::CsvEncoding::Cp1251;
};

inline constexpr int kExportParamsSize = 332;

// The stored form (8-bit texts in Windows-1251, cut to their field sizes).
QByteArray encode_export_params(const Tparams_for_arch_data_export& params);
// False when `bytes` is not exactly 332 bytes long; then `params` is left alone.
bool decode_export_params(const QByteArray& bytes, Tparams_for_arch_data_export& params);
