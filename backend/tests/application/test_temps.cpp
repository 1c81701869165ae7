/*
 * Checks that local date-times in text form are parsed strictly, then formatted back unchanged
 * through strftime-like patterns, with no time zone involved.
 */
#include <gtest/gtest.h>

#include "application/temps.hpp"

namespace korvex {
namespace {

TEST(HeureLocale, LectureStricte) {
  // 2025 is no leap year, so its 29 February is refused, while the same day of 2024 parses below.
  const char* refusees[] = {"2025-02-29T10:00:00", "2025-13-01T10:00:00", "2025-01-01T24:00:00",
                            "2025-01-01 10:00:00", "2025-01-01T10:00",    "2025-01-01T10:00:00.",
                            "2025-01-01T10:00:00Z", "2025-1-01T10:00:00", "2025-01-01T10:60:00"};
  for (const char* t : refusees) EXPECT_FALSE(lire_heure_locale(t)) << t;

  auto t = lire_heure_locale("2024-02-29T23:59:58.5");
  ASSERT_TRUE(t);
  EXPECT_EQ(formater_heure(*t, "%Y-%m-%dT%H:%M:%S"), "2024-02-29T23:59:58");
  // Half a second counts as 500000, so ticks are microseconds.
  EXPECT_EQ((*t - lire_heure_locale("2024-02-29T23:59:58").value()).count(), 500000);
}

TEST(HeureLocale, FormatsDuJournalEtDesSauvegardes) {
  auto t = lire_heure_locale("2025-03-30T02:30:07").value();  // a time that a summer change skips
  EXPECT_EQ(formater_heure(t, "%Y-%m-%d %H:%M:%S"), "2025-03-30 02:30:07");
  EXPECT_EQ(formater_heure(t, "%Y%m%d-%H%M%S"), "20250330-023007");
  EXPECT_EQ(formater_heure(t, "%Y-%m-%d %H-%M-%S"), "2025-03-30 02-30-07");
}

}  // namespace
}  // namespace korvex
