#pragma once
// The two faces the program carries with itself: a seven-segment face for the live
// indicators and a technical lettering face. They are registered for this process
// only, and widgets ask for them by the program's face names.

#include <QFont>
#include <QString>

namespace velomark::ui {

// The program's face names.
inline constexpr const char* SevenSegmentFamily = "Digital-7 Mono";
inline constexpr const char* SevenSegmentFace = "Digital-7 MonoItalic";
inline constexpr const char* LetteringFace = "GOST type B";

// The families the embedded font files register as.
inline constexpr const char* SevenSegmentFileFamily = "DSEG7 Classic";
inline constexpr const char* LetteringFileFamily = "osifont";

struct FontRegistration {
    int sevenSegmentId = -1; // application font id, -1 when it failed
    int letteringId = -1;
};

// Registers both embedded faces with the font database of this process and maps the
// program's face names onto them. A face that fails to register is left out (the
// platform then substitutes some other face). Registering twice reuses the first result.
FontRegistration registerProgramFonts();

// A font ready to draw with for one of the program's face names (the seven-segment
// face comes out italic, as the program's face is); any other name gives QFont(name).
QFont programFont(const QString& faceName, qreal pointSize = 12);

} // namespace velomark::ui
