/*
 * Applies the program's font to line edits and runs the time edit. The time edit shows
 * FTime_value's time of day and, on Return or losing focus, parses the typed text back into the
 * value. The date part stays unchanged, and FOnTimeChange is called after each accepted text.
 */
#include "toolkit/edits.h"

#include "foundation/arch_time.h"
#include "toolkit/widget_panel.h"

#include <cmath>

TBaseEdit::TBaseEdit(QWidget* owner)
    : QLineEdit(owner)
{
    setFont(velomark::ui::controlFont(12));
}

TTimeEdit::TTimeEdit(QWidget* owner)
    : TBaseEdit(owner)
{
    resize(100, 27);
    setAlignment(Qt::AlignCenter);
    setTime_value(0);
    connect(this, &QLineEdit::returnPressed, this, [this] { AcceptText(); });
}

void TTimeEdit::setTime_value(double value)
{
    FTime_value = value;
    setText(datetime_time_text(value));
}

bool TTimeEdit::AcceptText()
{
    int seconds = 0;
    // An unparsable text is replaced by the old value's text, and FOnTimeChange is not called.
    if (!parse_time_text(text().trimmed(), seconds)) {
        setText(datetime_time_text(FTime_value));
        return false;
    }
    // The whole days are kept and only the fraction changes. For example, 45000.75 with "06:30:00"
    // (23400 s) becomes 45000 + 23400 / 86400 ≈ 45000.2708.
    FTime_value = std::floor(FTime_value) + seconds / 86400.0;
    setText(datetime_time_text(FTime_value));
    // This runs on every valid text, even an unchanged one. After Return, the following focus loss
    // calls it again.
    if (FOnTimeChange)
        FOnTimeChange(this);
    return true;
}

void TTimeEdit::focusOutEvent(QFocusEvent* event)
{
    TBaseEdit::focusOutEvent(event);
    AcceptText();
}
