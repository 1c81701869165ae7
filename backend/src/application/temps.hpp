#pragma once
// Local wall-clock time.
//
// The book stores local times as text without zone, and spans between them are counted on the
// calendar fields, never through the time zone database (no `mktime`): a day is a civil day even
// across a change of summer time. `TempsLocal` is such a time, to the microsecond.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

using TempsLocal = std::chrono::local_time<std::chrono::microseconds>;

// The platform clock read as local time (localtime_r of the real time).
[[nodiscard]] TempsLocal heure_locale_systeme();

// Formats with the strftime conversions %Y %m %d %H %M %S (and any others strftime knows,
// computed on the calendar fields only; no zone).
[[nodiscard]] std::string formater_heure(TempsLocal t, const char* format);

// The form in which the book stores a time, "YYYY-MM-DDTHH:MM:SS" (to the second), the one
// `lire_heure_locale` reads back.
[[nodiscard]] std::string formater_horodatage(TempsLocal t);

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction ".f…" (up to six digits kept);
// strict: exact widths, real calendar dates, hours 0–23, minutes and seconds 0–59.
[[nodiscard]] std::optional<TempsLocal> lire_heure_locale(std::string_view texte);

}  // namespace korvex
