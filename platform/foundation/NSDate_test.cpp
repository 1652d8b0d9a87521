/*
 * Checks date formatting, parsing, time zones, calendar fields and the replaceable clock against
 * fixed instants, so that expected strings and seconds can be written out as constants. The
 * formatter tests build their objects through one helper from a pattern and a zone, then compare
 * text or parse it back. The clock source and the TZ variable are shared by the whole process, so
 * the tests that change them put them back before they end. The named zones need the system's
 * zoneinfo files.
 */
#include "platform/foundation/NSDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// 2024-03-05 07:08:09.123 UTC, a Tuesday.
constexpr double kDate = 1709622489.123;

// Returns a new formatter each time, so no pattern or zone carries over from one check to the
// next.
NSDateFormatter formatter(const std::string& pattern, const NSTimeZone& zone) {
    NSDateFormatter f;
    f.setDateFormat(pattern);
    f.setTimeZone(zone);
    return f;
}

// Every row formats the same instant, so rows differ only by pattern and zone: 07:08 UTC is 15:08
// at +8 and 01:38 at -5:30, still the same day.
TEST(NSDateFormatter, FormatsPatternsInFixedZones) {
    NSTimeZone utc = NSTimeZone::UTC();
    NSTimeZone plus8 = NSTimeZone::timeZoneForSecondsFromGMT(8 * 3600);
    NSTimeZone minus530 = NSTimeZone::timeZoneForSecondsFromGMT(-(5 * 3600 + 30 * 60));
    struct Case {
        const char* pattern;
        NSTimeZone zone;
        std::string expected;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", utc, "2024-03-05 07:08:09"},
        {"yyyy-MM-dd HH:mm:ss", plus8, "2024-03-05 15:08:09"},
        {"yyyyMMdHHmmss", plus8, "2024035150809"},  // a single "d" is not padded
        {"yyyyMMdd", minus530, "20240305"},
        {"MM-dd HH:mm", plus8, "03-05 15:08"},
        {"yyyy-MM-dd HH:mm:ss:SSS", utc, "2024-03-05 07:08:09:123"},
        {"yy M d H h m s", utc, "24 3 5 7 7 8 9"},
        {"hh:mm a", plus8, "03:08 PM"},
        {"EEE, dd MMM yyyy", utc, "Tue, 05 Mar 2024"},
        {"EEEE MMMM", utc, "Tuesday March"},
        {"yyyy-MM-dd HH:mm:sszzz", plus8, "2024-03-05 15:08:09GMT+8"},
        {"zzz", minus530, "GMT-5:30"},
        {"zzz", utc, "GMT"},
        {"Z", plus8, "+0800"},
        {"ZZZZZ", minus530, "-05:30"},
        {"ZZZZZ", utc, "Z"},
        {"yyyy-MM-dd'T'HH:mm:ss'Z'", utc, "2024-03-05T07:08:09Z"},
        {"'o''clock' h", utc, "o'clock 7"},
    };
    // The pattern is printed on failure because the loop gives all rows the same source position.
    for (const auto& c : cases) EXPECT_EQ(formatter(c.pattern, c.zone).stringFromDate(kDate), c.expected) << c.pattern;
}

TEST(NSDateFormatter, RoundTripsAcrossZones) {
    const char* patterns[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss:SSS", "yyyyMMddHHmmss",
                              "yyyy-MM-dd'T'HH:mm:ssZZZZZ", "EEE, dd MMM yyyy hh:mm:ss a Z"};
    std::vector<NSTimeZone> zones = {NSTimeZone::UTC(), NSTimeZone::timeZoneForSecondsFromGMT(8 * 3600),
                                     NSTimeZone::timeZoneForSecondsFromGMT(-(9 * 3600 + 30 * 60))};
    // A zone that the system cannot supply is left out here instead of failing the round trip.
    for (const char* name : {"Asia/Shanghai", "America/New_York"})
        if (auto z = NSTimeZone::timeZoneWithName(name)) zones.push_back(*z);
    // These are the epoch, the leap day 2000-02-29, the sample date, a half second in July when
    // New York is on summer time, and 2100-01-01.
    for (double date : {0.0, 951782400.0, kDate, 1720000000.5, 4102444800.0}) {
        for (const char* p : patterns) {
            for (const auto& zone : zones) {
                auto f = formatter(p, zone);
                std::string text = f.stringFromDate(date);
                auto back = f.dateFromString(text);
                // ASSERT leaves the test at once, so back is not dereferenced below when parsing
                // gave nothing.
                ASSERT_TRUE(back) << p << " " << text << " " << zone.name();
                // Only patterns with SSS keep milliseconds; the others lose the fraction. kDate is
                // stored slightly below .123, but multiplying by 1000 rounds to exactly
                // 1709622489123, so floor keeps 123 ms and not 122.
                double expected =
                    std::string(p).find("SSS") != std::string::npos ? std::floor(date * 1000) / 1000 : std::floor(date);
                EXPECT_NEAR(*back, expected, 1e-6) << p << " " << text << " " << zone.name();
            }
        }
    }
}

TEST(NSDateFormatter, ParsingRefusesWhatDoesNotMatch) {
    auto f = formatter("yyyy-MM-dd HH:mm:ss", NSTimeZone::UTC());
    const char* bad[] = {"",
                         "2024-03-05",
                         "2024-03-05 07:08:09 ",
                         "2024/03/05 07:08:09",
                         "2024-13-05 07:08:09",
                         "2024-02-30 07:08:09",
                         "2024-03-05 24:00:00",
                         "abcd-03-05 07:08:09"};
    // Covers missing and trailing text, wrong separators, letters and fields out of range. Parsing
    // refuses month 13, whereas NSCalendar::dateFromComponents rolls it over.
    for (const char* b : bad) EXPECT_FALSE(f.dateFromString(b)) << b;
    EXPECT_EQ(f.dateFromString("2024-02-29 00:00:00"), 1709164800.0);
    // A zone in the text wins over the formatter's zone.
    auto z = formatter("yyyy-MM-dd HH:mm:ssZ", NSTimeZone::UTC());
    // 15:08:09 at +0800 is 07:08:09 UTC, the whole second of kDate.
    EXPECT_EQ(z.dateFromString("2024-03-05 15:08:09+0800"), 1709622489.0);
    auto g = formatter("yyyy-MM-dd HH:mm:sszzz", NSTimeZone::UTC());
    EXPECT_EQ(g.dateFromString("2024-03-05 15:08:09GMT+8"), 1709622489.0);
    // Two-digit years fall in the window around today.
    auto yy = formatter("yy-MM-dd", NSTimeZone::UTC());
    EXPECT_EQ(yy.dateFromString("24-03-05"), 1709596800.0);
}

TEST(NSTimeZone, NamedZonesFollowTheirRules) {
    auto ny = NSTimeZone::timeZoneWithName("America/New_York");
    ASSERT_TRUE(ny);
    EXPECT_EQ(ny->secondsFromGMTForDate(1704067200), -5 * 3600);  // January: EST
    EXPECT_EQ(ny->secondsFromGMTForDate(1719792000), -4 * 3600);  // July: EDT
    EXPECT_EQ(ny->abbreviationForDate(1719792000), "EDT");
    auto sh = NSTimeZone::timeZoneWithName("Asia/Shanghai");
    ASSERT_TRUE(sh);
    EXPECT_EQ(sh->secondsFromGMTForDate(kDate), 8 * 3600);
    EXPECT_EQ(sh->abbreviationForDate(kDate), "GMT+8");  // not "CST"
    // Midnight UTC on 1 January less five hours is 19:00 on the evening before.
    EXPECT_EQ(formatter("HH:mm zzz", *ny).stringFromDate(1704067200), "19:00 EST");
    // Without date fields the result lies on 1970-01-01: 19 hours plus the 18000 seconds that EST
    // is behind UTC.
    EXPECT_EQ(formatter("HH:mm zzz", *ny).dateFromString("19:00 EST"), 18000.0 + 19 * 3600);
    EXPECT_EQ(NSTimeZone::timeZoneWithAbbreviation("CST")->name(), "America/Chicago");
    EXPECT_FALSE(NSTimeZone::timeZoneWithAbbreviation("XYZ"));
    EXPECT_EQ(NSTimeZone::timeZoneWithName("GMT+08:00")->secondsFromGMTForDate(0), 8 * 3600);
    EXPECT_EQ(NSTimeZone::timeZoneWithName("UTC-3")->secondsFromGMTForDate(0), -3 * 3600);
    // Names are matched to zoneinfo entries, so relative and absolute paths must be refused along
    // with unknown names, an offset out of range and the empty name.
    for (const char* bad : {"Nowhere/City", "../etc/passwd", "/etc/localtime", "GMT+99", ""})
        EXPECT_FALSE(NSTimeZone::timeZoneWithName(bad)) << bad;
}

TEST(NSTimeZone, LocalZoneFollowsTZ) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned; afterwards old only
    // tells whether TZ was set.
    std::string saved = old ? old : "";
    setenv("TZ", "Asia/Tokyo", 1);
    // The C library rereads TZ here, so this must follow each change of the variable.
    tzset();
    auto f = formatter("yyyy-MM-dd HH:mm", NSTimeZone::localTimeZone());
    EXPECT_EQ(f.stringFromDate(kDate), "2024-03-05 16:08");
    // The pattern has no seconds, so they come back as 0 and the result is 9 seconds before the
    // whole second of kDate.
    EXPECT_EQ(f.dateFromString("2024-03-05 16:08"), 1709622480.0);
    EXPECT_EQ(NSTimeZone::localTimeZone().name(), "Asia/Tokyo");
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    EXPECT_EQ(formatter("zzz", NSTimeZone::localTimeZone()).stringFromDate(1704067200), "PST");
    // Reached even after a failed check, since the checks above are EXPECTs and do not return
    // early.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(NSCalendar, ComponentsAndSameDay) {
    auto c = NSCalendar::componentsFromDate(kDate, NSTimeZone::timeZoneForSecondsFromGMT(8 * 3600));
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 5);
    EXPECT_EQ(c.hour, 15);
    EXPECT_EQ(c.weekday, 3);  // Tuesday
    // One second before the epoch is 1969-12-31 23:59:59, which needs division that rounds down,
    // not toward zero.
    auto before1970 = NSCalendar::componentsFromDate(-1, NSTimeZone::UTC());
    EXPECT_EQ(before1970.year, 1969);
    EXPECT_EQ(before1970.second, 59);
    NSDateComponents rolled{.year = 2023, .month = 13, .day = 1};
    EXPECT_EQ(NSCalendar::dateFromComponents(rolled, NSTimeZone::UTC()), 1704067200.0);
    NSTimeZone utc = NSTimeZone::UTC();
    // 86399 is the last second of that UTC day; one more is the next midnight.
    EXPECT_TRUE(NSCalendar::isDateInSameDay(1704067200, 1704067200 + 86399, utc));
    EXPECT_FALSE(NSCalendar::isDateInSameDay(1704067200, 1704067200 + 86400, utc));
}

TEST(NSDate, ClockSourceSeam) {
    // Values with a fraction of .5 are exact in binary, so the equality checks below need no
    // tolerance.
    NSDate::setClockSource([] { return 1234.5; });
    EXPECT_EQ(NSDate::now(), 1234.5);
    EXPECT_EQ(NSDate::timeIntervalSinceNow(1240.5), 6.0);
    // Without this, later tests in the same process would read the fixed time.
    NSDate::setClockSource(nullptr);
    EXPECT_GT(NSDate::now(), 1.6e9);
}

}  // namespace
