/*
 * Maps journal values to display text; false means no text applies.
 */
#include "db/journal_texts.h"

bool on_off_text(std::int32_t state, QString& text)
{
    // States other than 0 and 1 leave `text` untouched.
    if (state == 0)
        text = QStringLiteral("ВЫКЛ.");
    else if (state == 1)
        text = QStringLiteral("ВКЛ.");
    else
        return false;
    return true;
}

bool journal_event_text(sqlite3*, const journal_record&, QString&) { return false; }
