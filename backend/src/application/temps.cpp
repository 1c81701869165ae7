/*
 * Converts between the system clock, text and `TempsLocal`, using calendar arithmetic alone once
 * the clock has been read. Formatting splits a time into a `std::tm` for strftime; reading goes
 * the other way, checks each field and answers nullopt at the first fault.
 */
#include "application/temps.hpp"

#include <ctime>

namespace korvex {
namespace {

using namespace std::chrono;

std::tm champs(TempsLocal t) {
  // `floor` rounds towards the past, so a time before 1970 still gets a time of day between 0 and
  // 24 hours.
  auto jour = floor<days>(t);
  year_month_day date{jour};
  hh_mm_ss<microseconds> heure{t - jour};
  std::tm tm{};
  tm.tm_year = int(date.year()) - 1900;
  tm.tm_mon = int(unsigned(date.month())) - 1;
  tm.tm_mday = int(unsigned(date.day()));
  tm.tm_hour = int(heure.hours().count());
  tm.tm_min = int(heure.minutes().count());
  tm.tm_sec = int(heure.seconds().count());
  tm.tm_wday = int(weekday{jour}.c_encoding());
  tm.tm_yday = int((jour - local_days{date.year() / January / 1}).count());
  tm.tm_isdst = -1;
  return tm;
}

std::optional<int> chiffres(std::string_view t, size_t debut, size_t n) {
  if (debut + n > t.size()) return std::nullopt;
  int v = 0;
  for (size_t i = debut; i < debut + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

}  // namespace

TempsLocal heure_locale_systeme() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  auto date = year{tm.tm_year + 1900} / month{unsigned(tm.tm_mon + 1)} / day{unsigned(tm.tm_mday)};
  // A leap second, `tm_sec` 60, is held at 59 so that the result stays in its own minute.
  return local_days{date} + hours{tm.tm_hour} + minutes{tm.tm_min} +
         seconds{tm.tm_sec > 59 ? 59 : tm.tm_sec} + microseconds{ts.tv_nsec / 1000};
}

std::string formater_heure(TempsLocal t, const char* format) {
  std::tm tm = champs(t);
  char tampon[128];
  // strftime answers 0 when the text and its final NUL do not fit in 128 bytes; the result is then
  // empty.
  size_t n = std::strftime(tampon, sizeof tampon, format, &tm);
  return std::string(tampon, n);
}

std::string formater_horodatage(TempsLocal t) { return formater_heure(t, "%Y-%m-%dT%H:%M:%S"); }

std::optional<TempsLocal> lire_heure_locale(std::string_view t) {
  // The size is tested first, which keeps the fixed positions up to `t[16]` inside the text.
  if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  auto a = chiffres(t, 0, 4), mo = chiffres(t, 5, 2), j = chiffres(t, 8, 2);
  auto h = chiffres(t, 11, 2), mi = chiffres(t, 14, 2), s = chiffres(t, 17, 2);
  if (!a || !mo || !j || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  year_month_day date{year{*a}, month{unsigned(*mo)}, day{unsigned(*j)}};
  if (!date.ok()) return std::nullopt;
  microseconds fraction{0};
  if (t.size() > 19) {
    if (t[19] != '.' || t.size() == 20) return std::nullopt;
    long micro = 0;
    // `poids` is the worth in microseconds of the next digit: ".25" gives 2 × 100000 + 5 × 10000 =
    // 250000. After six digits it is 0, and further digits are checked but dropped, not rounded.
    int poids = 100000;
    for (size_t i = 20; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      if (poids > 0) {
        micro += (t[i] - '0') * poids;
        poids /= 10;
      }
    }
    fraction = microseconds{micro};
  }
  return local_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + fraction;
}

}  // namespace korvex
