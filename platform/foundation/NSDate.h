// Dates: the current time, time zones, calendar fields and NSDateFormatter.
//
// A date is seconds since 1970 (UTC) as a double, as Value::date holds it.
// NSDate::now() reads the clock source, wall time by default; the platform
// clock installs itself as the source (setClockSource) so that tests run on
// virtual time.
//
// NSTimeZone: UTC/GMT, fixed offsets ("GMT+8", "+08:00", seconds), the local
// zone (TZ or /etc/localtime, through the C library) and named zones read from
// the system's zoneinfo files. NSDateFormatter formats and parses the Unicode
// date patterns the system uses, with the fixed locale "en_US_POSIX" and the
// Gregorian calendar:
//   G y yy yyyy M MM MMM MMMM d dd H HH h hh k K m mm s ss S.. a E EEE EEEE
//   z zzz zzzz Z ZZZZZ X XXX, 'quoted literal', '' for a quote.
//
// Formatters are not synchronised: use one per thread (as on the platform).
// The clock source must be set before other threads read the time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace NSDate {
double now();  // [NSDate date].timeIntervalSince1970
double timeIntervalSinceNow(double date);
void setClockSource(std::function<double()> source);  // nullptr restores wall time
}  // namespace NSDate

class NSTimeZone {
public:
    static NSTimeZone UTC();
    static NSTimeZone localTimeZone();  // systemTimeZone / defaultTimeZone
    static NSTimeZone timeZoneForSecondsFromGMT(int seconds);
    // "UTC", "GMT", "GMT+8", "GMT-05:30", "+0800", or a zoneinfo name such as
    // "Asia/Shanghai"; nullopt when unknown.
    static std::optional<NSTimeZone> timeZoneWithName(std::string_view name);
    static std::optional<NSTimeZone> timeZoneWithAbbreviation(std::string_view abbreviation);

    int secondsFromGMTForDate(double date) const;
    std::string name() const { return name_; }
    // Short name for the date as the POSIX locale writes it: "PST" / "EDT"
    // for the United States zones, otherwise "GMT", "GMT+8", "GMT-5:30".
    std::string abbreviationForDate(double date) const;

    struct Rules;  // internal: offsets over time

private:
    std::string name_;
    std::shared_ptr<const Rules> rules_;
};

// Calendar fields of a date in a zone (Gregorian, proleptic).
struct NSDateComponents {
    int64_t year = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int nanosecond = 0;
    int weekday = 1;  // 1 = Sunday
    int era = 1;
};

namespace NSCalendar {
NSDateComponents componentsFromDate(double date, const NSTimeZone& zone);
// Fields out of range roll over (month 13 is January of the next year).
double dateFromComponents(const NSDateComponents& c, const NSTimeZone& zone);
bool isDateInSameDay(double a, double b, const NSTimeZone& zone);
}  // namespace NSCalendar

class NSDateFormatter {
public:
    NSDateFormatter();
    void setDateFormat(std::string format) { format_ = std::move(format); }
    const std::string& dateFormat() const { return format_; }
    void setTimeZone(NSTimeZone zone) { zone_ = std::move(zone); }
    const NSTimeZone& timeZone() const { return zone_; }
    // Only "en_US_POSIX" behaviour exists; the identifier is kept for callers.
    void setLocaleIdentifier(std::string identifier) { locale_ = std::move(identifier); }

    std::string stringFromDate(double date) const;
    // nullopt when the text does not match the pattern completely.
    std::optional<double> dateFromString(std::string_view text) const;

private:
    std::string format_;
    NSTimeZone zone_;
    std::string locale_ = "en_US_POSIX";
};
