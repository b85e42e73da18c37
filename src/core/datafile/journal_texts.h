#pragma once
// Journal event texts: one "j1" record (an event code, four numbers and a revision id)
// turned into the Russian message the journal export writes. Names of channels, user
// events and setpoints come from the revision tables of the same journal file.

#include "datafile/schema.h"

#include <QString>

struct sqlite3;

// "ВЫКЛ." for 0, "ВКЛ." for 1; false for any other state.
bool on_off_text(std::int32_t state, QString& text);

// True with the message (empty for a code in no family); false when the record can't
// be turned into a message (missing revision row, a value outside its table).
bool journal_event_text(sqlite3* db, const journal_record& record, QString& text);
