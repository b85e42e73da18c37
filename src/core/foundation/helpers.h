#pragma once
// Small helpers of the live area, scales and serial lines: scale arithmetic, the
// live value text, Modbus register and CRC helpers, word lists ("|1;0;3|1;1;0|"),
// and the file-system helpers for folders and the remembered archive folder.

#include <QChar>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

// Ten nearly equal parts of a number (minor scale ticks).
struct TEqualArr {
    std::array<std::int16_t, 10> EqualArr {};
    static constexpr std::size_t kBytes = 20;
    friend bool operator==(const TEqualArr&, const TEqualArr&) = default;
};

class TFunctionClass {
public:
    TFunctionClass();

    QChar FDecimalSeparator;

    // ---- numbers ----
    float RealMod(float n, float d) const; // n - d*trunc(n/d); sign of n
    std::int32_t RealDiv(float n, float d) const; // trunc(10n) div trunc(10d); 0 when |d| < 0.1
    TEqualArr GetEqualSteps(std::int16_t fuNumber) const;
    float GetMaxPoint(float fuMax, float fuKRound, bool fuInv) const;
    float GetMinPoint(float fuMin, float fuKRound, bool fuInv) const;
    float TWordToSingle(std::uint16_t HWord, std::uint16_t LWord) const;
    std::uint16_t calcCRC(const std::uint8_t* Buff, std::size_t Len) const;
    // The live value text: n decimals, digit groups of three once longer than 6 characters.
    QString RoundFloat(float x, int n);
    std::uint32_t GetBaundRate(int Index) const;
    std::uint8_t GetNumFromName(const QString& PortName) const;

    // ---- word lists (items separated by a one-character separator) ----
    QString ExtWord(const QString& s, int n, QChar sep) const;
    std::int16_t CountOfWord(const QString& s, QChar sep) const;
    QString ClearSeparator(const QString& s, QChar sep) const;
    QString DeleteDoubleSeparator(const QString& s, QChar sep) const;
    QString RoundSeparatorTF(const QString& s, QChar sep, bool TF) const;
    bool IsUniqItem(const QString& s, const QString& newItem, QChar sep) const;
    QString AddUniqItem(const QString& s, const QString& newItem, QChar sep) const;
    QString DeleteFromWord(const QString& s, const QString& dItem, QChar sep) const;
    QString SelectWords(const QString& s, const QString& sWhere, QChar sep) const;

    // The same with the separator given as a one-character text.
    QString ExtWord(const QString& s, int n, const QString& sep) const { return ExtWord(s, n, sepChar(sep)); }
    std::int16_t CountOfWord(const QString& s, const QString& sep) const { return CountOfWord(s, sepChar(sep)); }
    QString ClearSeparator(const QString& s, const QString& sep) const { return ClearSeparator(s, sepChar(sep)); }
    QString DeleteDoubleSeparator(const QString& s, const QString& sep) const
    {
        return DeleteDoubleSeparator(s, sepChar(sep));
    }
    QString RoundSeparatorTF(const QString& s, const QString& sep, bool TF) const
    {
        return RoundSeparatorTF(s, sepChar(sep), TF);
    }
    bool IsUniqItem(const QString& s, const QString& newItem, const QString& sep) const
    {
        return IsUniqItem(s, newItem, sepChar(sep));
    }
    QString AddUniqItem(const QString& s, const QString& newItem, const QString& sep) const
    {
        return AddUniqItem(s, newItem, sepChar(sep));
    }
    QString DeleteFromWord(const QString& s, const QString& dItem, const QString& sep) const
    {
        return DeleteFromWord(s, dItem, sepChar(sep));
    }
    QString SelectWords(const QString& s, const QString& sWhere, const QString& sep) const
    {
        return SelectWords(s, sWhere, sepChar(sep));
    }

private:
    static QChar sepChar(const QString& sep) { return sep.isEmpty() ? QChar() : sep.at(0); }
};

// ---- file system ----

// false for an empty path; true when the folder exists or was created (one level),
// also by someone else at the same moment.
bool ForceFolder(const QString& path);
// The folder remembered in "settings/last_db_dir.ini" when it still exists, else the home folder.
QString LoadLastDbDir();
// Remembers `folder` as the single line of "settings/last_db_dir.ini".
void SaveLastDbDir(const QString& folder);
