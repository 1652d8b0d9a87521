/*
 * Converts between instants, held as a double of seconds since 1970 in UTC, and calendar fields or
 * text in a time zone. A zone supplies the offset for an instant, from a fixed number, a zoneinfo
 * table or the C library. componentsFromDate adds that offset and splits the result into fields,
 * and dateFromComponents goes the other way. The formatter breaks its pattern into tokens, then
 * either writes each field or reads it from text, and hands the fields to the calendar functions.
 * The day arithmetic uses the Gregorian rules for all years, including those before 1970.
 */
#include "platform/foundation/NSDate.h"

#include <unistd.h>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/foundation/NSString.h"
#include "platform/runtime/NeverDestroyed.h"

// --- clock -------------------------------------------------------------------

namespace {
// A function-local static is built on first use, so the clock also works when called during the
// start-up of other statics.
std::function<double()>& clockSource() {
    static NeverDestroyed<std::function<double()>> source;
    return *source;
}
double wallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

namespace NSDate {
double now() {
    auto& s = clockSource();
    // An empty source means the system clock, so setting an empty function returns to real time.
    return s ? s() : wallNow();
}
double timeIntervalSinceNow(double date) { return date - now(); }
void setClockSource(std::function<double()> source) { clockSource() = std::move(source); }
}  // namespace NSDate

// --- civil calendar ------------------------------------------------------------

namespace {

// Days from 1970-01-01 to the given date, negative before it. Years are counted from March, which
// puts the leap day last, so month lengths follow one formula. A 400-year era has 146097 days. For
// 1970-01-01 the shifted year is 1969, era 4, year of era 369 and day of year 306; that gives
// 584388 + 135080 - 719468 = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to land in the era
    // below; yoe then stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, by the same March-based eras. Day 0 gives doe 135080, yoe 369, doy
// 306 and mp 10, which is January 1; the year is then raised by one because January and February
// belong to the March year before.
void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365; otherwise the last days of an era would fall
    // into a year too far.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

int daysInMonth(int64_t y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: 2000 has a February 29, 1900 does not.
    if (m == 2) return ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 29 : 28;
    return days[(m - 1) % 12];
}

// Rounds toward minus infinity, which times before 1970 need: second -1 gives day -1 with 86399
// seconds left, that is 23:59:59, where plain division would give day 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Writes 19800 seconds as "+0530", or "+05:30" with the colon. With hoursOnlyIfWhole, 28800
// becomes "+08", but an offset with minutes keeps them.
std::string offsetText(int seconds, bool colon, bool withZ, bool hoursOnlyIfWhole = false) {
    if (withZ && seconds == 0) return "Z";
    char sign = seconds < 0 ? '-' : '+';
    // The sign is split off first, so that the divisions below work on a positive number and the
    // minutes carry no sign of their own.
    int a = std::abs(seconds);
    int h = a / 3600, m = (a % 3600) / 60;
    char buf[16];
    if (hoursOnlyIfWhole && m == 0) snprintf(buf, sizeof buf, "%c%02d", sign, h);
    else snprintf(buf, sizeof buf, colon ? "%c%02d:%02d" : "%c%02d%02d", sign, h, m);
    return buf;
}

// Shortest form: 28800 gives "GMT+8", -19800 gives "GMT-5:30".
std::string gmtShort(int seconds) {
    if (seconds == 0) return "GMT";
    char sign = seconds < 0 ? '-' : '+';
    int a = std::abs(seconds);
    char buf[24];
    if (a % 3600 == 0) snprintf(buf, sizeof buf, "GMT%c%d", sign, a / 3600);
    else snprintf(buf, sizeof buf, "GMT%c%d:%02d", sign, a / 3600, (a % 3600) / 60);
    return buf;
}

std::string gmtLong(int seconds) {
    if (seconds == 0) return "GMT";
    return "GMT" + offsetText(seconds, true, false);
}

// "+8", "+08", "+0800", "+08:00", "-5:30" after an optional GMT/UTC; seconds.
std::optional<int> parseOffset(std::string_view s) {
    if (s.empty() || (s[0] != '+' && s[0] != '-')) return std::nullopt;
    int sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
    int h = 0, m = 0;
    size_t i = 0;
    size_t hs = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && hs < 2) h = h * 10 + (s[i++] - '0'), ++hs;
    if (hs == 0) return std::nullopt;
    if (i < s.size() && s[i] == ':') ++i;
    size_t ms = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && ms < 2) m = m * 10 + (s[i++] - '0'), ++ms;
    // The whole text must be used, and minutes are either absent or two digits. Hours take up to
    // two digits first, so "+530" reads as 53 hours with one minute digit and is refused.
    if (i != s.size() || (ms != 0 && ms != 2) || h > 18 || m > 59) return std::nullopt;
    return sign * (h * 3600 + m * 60);
}

}  // namespace

// --- time zones ------------------------------------------------------------------

struct NSTimeZone::Rules {
    // Chooses which members count: Fixed reads only the fixed offset, Table the three vectors, and
    // Local none of them, since it asks the C library each time.
    enum class Kind { Fixed, Local, Table } kind = Kind::Fixed;
    int fixed = 0;
    struct Type {
        int offset;
        std::string abbreviation;
    };
    // Ascending instants, as typeAt's binary search needs. typeOfTransition runs parallel to it,
    // holding for each instant the index into types that applies from then on.
    std::vector<int64_t> transitions;
    std::vector<uint8_t> typeOfTransition;
    std::vector<Type> types;

    const Type* typeAt(double date) const {
        if (types.empty()) return nullptr;
        // Before the first recorded change the first type applies.
        if (transitions.empty() || date < static_cast<double>(transitions.front())) {
            return &types[0];
        }
        size_t lo = 0, hi = transitions.size();
        // Keeps transitions[lo] at or before the date while narrowing, so lo ends on the latest
        // change not after it. A date exactly on a change already gets the new type.
        while (hi - lo > 1) {
            size_t mid = (lo + hi) / 2;
            if (static_cast<double>(transitions[mid]) <= date) lo = mid;
            else hi = mid;
        }
        uint8_t t = typeOfTransition[lo];
        // The index comes straight from the file, so one beyond the table falls back to the first
        // type.
        return t < types.size() ? &types[t] : &types[0];
    }
};

namespace {

// TZif numbers are big-endian; assembling them by byte works whatever the machine's order or
// alignment.
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// Reads a zoneinfo (TZif) file, preferring its 64-bit section.
std::shared_ptr<NSTimeZone::Rules> readZoneInfo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Parses one section, a 44-byte header and its data, starting at the given position. On
    // success it sets end to the first byte after the section, which is where the 64-bit one
    // begins.
    auto parse = [&](size_t start, int timeSize, size_t& end) -> std::shared_ptr<NSTimeZone::Rules> {
        if (data.size() < start + 44) return nullptr;
        const auto* h = reinterpret_cast<const unsigned char*>(data.data() + start);
        if (std::string_view(data.data() + start, 4) != "TZif") return nullptr;
        uint32_t isutc = be32(h + 20), isstd = be32(h + 24), leap = be32(h + 28), timecnt = be32(h + 32),
                 typecnt = be32(h + 36), charcnt = be32(h + 40);
        // At least one type is required, because typeAt falls back to the first. The limit of 256
        // matches the one-byte type index.
        if (timecnt > 100000 || typecnt > 256 || typecnt == 0 || charcnt > 100000 || leap > 100000) return nullptr;
        // With 8-byte times, 2 transitions, 1 type, 4 abbreviation characters and nothing else,
        // this is 44 + 16 + 2 + 6 + 4 = 72 bytes.
        size_t need = 44 + timecnt * timeSize + timecnt + typecnt * 6 + charcnt + leap * (timeSize + 4) + isstd + isutc;
        if (data.size() < start + need) return nullptr;
        end = start + need;
        auto r = std::make_shared<NSTimeZone::Rules>();
        r->kind = NSTimeZone::Rules::Kind::Table;
        const unsigned char* p = h + 44;
        for (uint32_t i = 0; i < timecnt; ++i, p += timeSize) {
            // The 32-bit form goes through int32_t so that instants before 1970 keep their minus
            // sign when widened.
            int64_t t = timeSize == 8 ? static_cast<int64_t>((uint64_t(be32(p)) << 32) | be32(p + 4))
                                      : static_cast<int32_t>(be32(p));
            r->transitions.push_back(t);
        }
        for (uint32_t i = 0; i < timecnt; ++i) r->typeOfTransition.push_back(*p++);
        const unsigned char* types = p;
        const char* chars = reinterpret_cast<const char*>(types + typecnt * 6);
        for (uint32_t i = 0; i < typecnt; ++i) {
            int off = static_cast<int32_t>(be32(types + i * 6));
            // A type entry is six bytes: a four-byte offset, a daylight-saving flag that is
            // skipped here, and the position of its abbreviation.
            unsigned idx = types[i * 6 + 5];
            std::string abbr;
            // The length is capped by what is left of the abbreviation block, so a name without a
            // terminating zero stops at the block's end.
            if (idx < charcnt) abbr = std::string(chars + idx, strnlen(chars + idx, charcnt - idx));
            r->types.push_back({off, abbr});
        }
        return r;
    };
    size_t end = 0;
    // The 32-bit section has to be parsed even when it is not wanted, since its length alone tells
    // where the 64-bit one starts. It also serves as the fallback if the second one cannot be
    // read.
    auto v1 = parse(0, 4, end);
    if (!v1) return nullptr;
    if (data.size() > 4 && data[4] >= '2') {
        size_t end2 = 0;
        if (auto v2 = parse(end, 8, end2)) return v2;
    }
    return v1;
}

std::shared_ptr<NSTimeZone::Rules> fixedRules(int seconds) {
    auto r = std::make_shared<NSTimeZone::Rules>();
    r->kind = NSTimeZone::Rules::Kind::Fixed;
    r->fixed = seconds;
    return r;
}

}  // namespace

NSTimeZone NSTimeZone::UTC() {
    NSTimeZone z;
    z.name_ = "GMT";
    z.rules_ = fixedRules(0);
    return z;
}

NSTimeZone NSTimeZone::timeZoneForSecondsFromGMT(int seconds) {
    NSTimeZone z;
    z.name_ = gmtLong(seconds);
    z.rules_ = fixedRules(seconds);
    return z;
}

// Only the zone's name is worked out here. Offsets come from localtime_r for each date, so they do
// not depend on whether the name was found.
NSTimeZone NSTimeZone::localTimeZone() {
    NSTimeZone z;
    auto r = std::make_shared<Rules>();
    r->kind = Rules::Kind::Local;
    z.rules_ = r;
    const char* tz = std::getenv("TZ");
    if (tz && *tz) {
        // POSIX allows a leading colon in TZ; it is not part of the zone's name.
        z.name_ = tz[0] == ':' ? tz + 1 : tz;
    } else {
        // /etc/localtime links to the zone's file; its name follows "zoneinfo/".
        char target[512];
        ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
        // readlink writes no terminating zero, so the string is built from the returned length. A
        // failed call leaves it empty and the name becomes "localtime".
        std::string link = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
        size_t at = link.find("zoneinfo/");
        // The searched text is 9 characters long: in "/usr/share/zoneinfo/Europe/Paris" it is
        // found at 11, and the name starts at 20.
        z.name_ = at != std::string::npos ? link.substr(at + 9) : "localtime";
    }
    return z;
}

// Tries the UTC names first, then a numeric offset, then a zoneinfo file. "GMT+8" becomes a fixed
// zone named "GMT+08:00", while "Etc/GMT+5" does not parse as an offset and is looked up as a
// file.
std::optional<NSTimeZone> NSTimeZone::timeZoneWithName(std::string_view name) {
    if (name == "UTC" || name == "GMT" || name == "Etc/UTC" || name == "Etc/GMT" || name == "Z") {
        NSTimeZone z = UTC();
        // Keeps the caller's spelling, so a zone asked for as "UTC" does not come back named
        // "GMT".
        z.name_ = std::string(name);
        return z;
    }
    std::string_view rest = name;
    if (rest.substr(0, 3) == "GMT" || rest.substr(0, 3) == "UTC") rest.remove_prefix(3);
    if (auto off = parseOffset(rest)) return timeZoneForSecondsFromGMT(*off);
    // A zoneinfo name: letters, digits, "/", "_", "-", "+"; never "..".
    if (name.empty() || name.find("..") != std::string_view::npos || name.front() == '/') return std::nullopt;
    // The name becomes part of a file path, so every character is checked before a file is opened.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+'))
            return std::nullopt;
    for (const char* dir : {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/"}) {
        if (auto r = readZoneInfo(std::string(dir) + std::string(name))) {
            NSTimeZone z;
            z.name_ = std::string(name);
            z.rules_ = r;
            return z;
        }
    }
    return std::nullopt;
}

// Maps to a region, not to a fixed offset: "EST" gives New York, whose offset in July is that of
// EDT. Matching is case-sensitive, and the result is empty if the region's zone cannot be loaded.
std::optional<NSTimeZone> NSTimeZone::timeZoneWithAbbreviation(std::string_view abbreviation) {
    struct Known {
        const char* abbr;
        const char* zone;
    };
    // The platform's abbreviation table (the common part of it).
    static const Known known[] = {
        {"UTC", "UTC"},
        {"GMT", "GMT"},
        {"EST", "America/New_York"},
        {"EDT", "America/New_York"},
        {"CST", "America/Chicago"},
        {"CDT", "America/Chicago"},
        {"MST", "America/Denver"},
        {"MDT", "America/Denver"},
        {"PST", "America/Los_Angeles"},
        {"PDT", "America/Los_Angeles"},
        {"AKST", "America/Juneau"},
        {"AKDT", "America/Juneau"},
        {"HST", "Pacific/Honolulu"},
        {"BST", "Europe/London"},
        {"CET", "Europe/Paris"},
        {"CEST", "Europe/Paris"},
        {"HKT", "Asia/Hong_Kong"},
        {"JST", "Asia/Tokyo"},
        {"KST", "Asia/Seoul"},
        {"SGT", "Asia/Singapore"},
        {"IST", "Asia/Kolkata"},
    };
    for (auto& k : known)
        if (abbreviation == k.abbr) return timeZoneWithName(k.zone);
    return std::nullopt;
}

int NSTimeZone::secondsFromGMTForDate(double date) const {
    if (!rules_) return 0;
    switch (rules_->kind) {
        case Rules::Kind::Fixed: return rules_->fixed;
        case Rules::Kind::Table: {
            auto* t = rules_->typeAt(date);
            return t ? t->offset : 0;
        }
        case Rules::Kind::Local: {
            // Converting an infinite or NaN double to time_t is undefined, so such dates get
            // offset 0.
            if (!std::isfinite(date)) return 0;
            // floor, because a plain cast would move -0.5 forward to second 0 instead of back to
            // -1.
            time_t t = static_cast<time_t>(std::floor(date));
            struct tm tmv {};
            if (!localtime_r(&t, &tmv)) return 0;
            return static_cast<int>(tmv.tm_gmtoff);
        }
    }
    return 0;
}

std::string NSTimeZone::abbreviationForDate(double date) const {
    std::string abbr;
    if (rules_ && rules_->kind == Rules::Kind::Table) {
        if (auto* t = rules_->typeAt(date)) abbr = t->abbreviation;
    } else if (rules_ && rules_->kind == Rules::Kind::Local && std::isfinite(date)) {
        time_t t = static_cast<time_t>(std::floor(date));
        struct tm tmv {};
        if (localtime_r(&t, &tmv) && tmv.tm_zone) abbr = tmv.tm_zone;
    }
    // In the POSIX locale only the United States zones have short names
    // ("PST", "EDT"); every other zone reads "GMT+8" ("CST" of Shanghai
    // would be mistaken for Chicago's).
    bool american = name_.rfind("America/", 0) == 0 || name_.rfind("US/", 0) == 0 || name_ == "Pacific/Honolulu";
    static const char* const usNames[] = {"EST", "EDT", "CST",  "CDT",  "MST", "MDT",
                                          "PST", "PDT", "AKST", "AKDT", "HST", "HDT"};
    // An American zone outside the list, such as Sao Paulo, also falls through to the GMT form.
    if (american)
        for (const char* n : usNames)
            if (abbr == n) return abbr;
    return gmtShort(secondsFromGMTForDate(date));
}

// --- calendar ------------------------------------------------------------------

namespace NSCalendar {

// Shifts the instant by the zone's offset, then splits it as if it were UTC. A date that is not
// finite gives default components.
NSDateComponents componentsFromDate(double date, const NSTimeZone& zone) {
    NSDateComponents c;
    if (!std::isfinite(date)) return c;
    double local = date + zone.secondsFromGMTForDate(date);
    double whole = std::floor(local);
    // Microseconds are as fine as a double holds today's dates; rounding there
    // keeps 0.123 from reading as 0.122999...
    int64_t micros = std::llround((local - whole) * 1e6);
    // Rounding can reach a full second: a fraction of 0.9999996 becomes 1000000 microseconds and
    // has to carry, or the nanosecond field would leave its range.
    if (micros >= 1000000) {
        whole += 1;
        micros = 0;
    }
    c.nanosecond = static_cast<int>(micros * 1000);
    int64_t secs = static_cast<int64_t>(whole);
    int64_t days = floorDiv(secs, 86400);
    int64_t rem = secs - days * 86400;
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>((rem % 3600) / 60);
    c.second = static_cast<int>(rem % 60);
    // Sunday is 1. Day 0 gives 11 % 7 + 1 = 5, Thursday; adding 11 also keeps the sum positive for
    // days before 1970, where the remainder may be as low as -6.
    c.weekday = static_cast<int>(((days % 7) + 11) % 7) + 1;  // 1970-01-01 was a Thursday
    c.era = c.year > 0 ? 1 : 0;
    return c;
}

// Fields beyond their range carry over: month 13 of 2023 becomes January 2024, and day 32 of
// January becomes February 1. The formatter's day-of-year field relies on this.
double dateFromComponents(const NSDateComponents& c, const NSTimeZone& zone) {
    int64_t monthIndex = c.year * 12 + (c.month - 1);
    int64_t y = floorDiv(monthIndex, 12);
    int m = static_cast<int>(monthIndex - y * 12) + 1;
    int64_t days = daysFromCivil(y, static_cast<unsigned>(m), 1) + (c.day - 1);
    double local =
        static_cast<double>(days) * 86400 + c.hour * 3600.0 + c.minute * 60.0 + c.second + c.nanosecond / 1e9;
    // The offset at the local time read as UTC, corrected once for a change
    // between the two instants.
    int off = zone.secondsFromGMTForDate(local);
    // Take a zone going from +1 to +2 hours at 01:00 UTC, and local 01:30. Read as UTC that is
    // after the change, giving +2; the second lookup, at 23:30 the day before, gives +1, so the
    // result is 00:30 UTC.
    int off2 = zone.secondsFromGMTForDate(local - off);
    return local - off2;
}

// Compares calendar fields instead of elapsed seconds, so days of 23 or 25 hours are handled, each
// instant using its own offset.
bool isDateInSameDay(double a, double b, const NSTimeZone& zone) {
    auto x = componentsFromDate(a, zone), y = componentsFromDate(b, zone);
    return x.year == y.year && x.month == y.month && x.day == y.day;
}

}  // namespace NSCalendar

// --- formatter -------------------------------------------------------------------

namespace {

const char* const kMonthsShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthsLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDaysShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDaysLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

struct Token {
    char letter = 0;  // 0 for a literal
    int count = 0;
    std::string literal;
};

// Splits a pattern into runs of one letter and literal text: "dd'T'HH" gives d with count 2, the
// literal "T", and H with count 2. Neighbouring literal pieces are merged, so two literal tokens
// never stand side by side.
std::vector<Token> tokenize(std::string_view f) {
    std::vector<Token> out;
    auto literal = [&](std::string_view s) {
        if (out.empty() || out.back().letter != 0) out.push_back({});
        out.back().literal.append(s);
    };
    for (size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c == '\'') {
            // Two quotes together mean one quote character, here as well as inside quoted text
            // below.
            if (i + 1 < f.size() && f[i + 1] == '\'') {
                literal("'");
                i += 2;
                continue;
            }
            size_t j = i + 1;
            std::string text;
            while (j < f.size()) {
                if (f[j] == '\'') {
                    if (j + 1 < f.size() && f[j + 1] == '\'') {
                        text += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += f[j++];
            }
            literal(text);
            // Skips the closing quote. If it is missing, the text ran to the end of the pattern
            // and this index passes the size, which ends the loop.
            i = j + 1;
            continue;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            size_t j = i;
            while (j < f.size() && f[j] == c) ++j;
            out.push_back({c, static_cast<int>(j - i), {}});
            i = j;
            continue;
        }
        // Other bytes are appended singly to the same literal, so a multi-byte UTF-8 character
        // stays in one piece.
        literal(f.substr(i, 1));
        ++i;
    }
    return out;
}

// The width is a minimum for the digits and does not count the sign: -5 at width 4 gives "-0005",
// and longer numbers are not cut.
std::string padNumber(int64_t v, int width) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return (v < 0 ? "-" : "") + digits;
}

// M and L are listed although three or more of them stand for a name; dateFromString makes that
// exception itself.
bool isNumericField(char c) { return std::string_view("yuMLdHhkKmsSD").find(c) != std::string_view::npos; }

}  // namespace

NSDateFormatter::NSDateFormatter() : zone_(NSTimeZone::localTimeZone()) {}

std::string NSDateFormatter::stringFromDate(double date) const {
    if (!std::isfinite(date)) return {};
    NSDateComponents c = NSCalendar::componentsFromDate(date, zone_);
    // Taken at the instant itself, so the zone fields agree with the offset used for the
    // components.
    int offset = zone_.secondsFromGMTForDate(date);
    std::string out;
    for (const Token& t : tokenize(format_)) {
        int n = t.count;
        switch (t.letter) {
            case 0: out += t.literal; break;
            case 'G': out += c.year > 0 ? "AD" : "BC"; break;
            case 'y':
            case 'u':
                // Two letters keep just the last two digits, 2024 becoming "24"; other counts only
                // set a minimum width.
                if (n == 2) out += padNumber(((c.year % 100) + 100) % 100, 2);
                else out += padNumber(c.year, n);
                break;
            case 'M':
            case 'L':
                if (n >= 5) out += kMonthsLong[c.month - 1][0];
                else if (n == 4) out += kMonthsLong[c.month - 1];
                else if (n == 3) out += kMonthsShort[c.month - 1];
                else out += padNumber(c.month, n);
                break;
            case 'd': out += padNumber(c.day, n); break;
            case 'D': {
                // Distance from January 1 of the same year plus one, so the first day is 1 and
                // leap years need no special case.
                int64_t doy = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) -
                              daysFromCivil(c.year, 1, 1) + 1;
                out += padNumber(doy, n);
                break;
            }
            case 'H': out += padNumber(c.hour, n); break;
            // The four hour letters differ at the edges. Midnight is 0 for H, 24 for k, 0 for K
            // and 12 for h; 13:00 is 13, 13, 1 and 1.
            case 'k': out += padNumber(c.hour == 0 ? 24 : c.hour, n); break;
            case 'K': out += padNumber(c.hour % 12, n); break;
            case 'h': out += padNumber(c.hour % 12 == 0 ? 12 : c.hour % 12, n); break;
            case 'm': out += padNumber(c.minute, n); break;
            case 's': out += padNumber(c.second, n); break;
            case 'S': {
                // Padding to nine digits keeps leading zeros: 5000000 nanoseconds is "005000000",
                // and three letters write "005". Digits are cut off, not rounded.
                std::string frac = padNumber(c.nanosecond, 9);
                if (n <= 9) out += frac.substr(0, static_cast<size_t>(n));
                else out += frac + std::string(static_cast<size_t>(n - 9), '0');
                break;
            }
            case 'a': out += c.hour < 12 ? "AM" : "PM"; break;
            case 'E':
            case 'e':
            case 'c':
                // One or two of e or c write the weekday number, with Sunday as 1; longer runs are
                // names, like E.
                if ((t.letter != 'E') && n <= 2) out += padNumber(c.weekday, n);
                else if (n == 4) out += kDaysLong[c.weekday - 1];
                else if (n >= 5) out += kDaysLong[c.weekday - 1][0];
                else out += kDaysShort[c.weekday - 1];
                break;
            case 'z': out += n >= 4 ? gmtLong(offset) : zone_.abbreviationForDate(date); break;
            case 'Z':
                if (n <= 3) out += offsetText(offset, false, false);
                else if (n == 4) out += gmtLong(offset);
                else out += offsetText(offset, true, true);
                break;
            case 'O': out += n >= 4 ? gmtLong(offset) : gmtShort(offset); break;
            case 'X':
            case 'x': {
                // X writes "Z" for a zero offset, x writes digits. At 28800 seconds one letter
                // gives "+08", two "+0800", three "+08:00".
                bool z = t.letter == 'X';
                if (n == 1) out += offsetText(offset, false, z, true);
                else if (n == 2 || n == 4) out += offsetText(offset, false, z);
                else out += offsetText(offset, true, z);
                break;
            }
            default: out.append(static_cast<size_t>(n), t.letter); break;  // unknown letters stay
        }
    }
    return out;
}

namespace {

// Moves pos only on a full match, so callers can try one word after another from the same place.
// pos must not exceed the text's size, or the subtraction would wrap around.
bool matchWordCI(std::string_view text, size_t& pos, std::string_view word) {
    if (text.size() - pos < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) !=
            std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    pos += word.size();
    return true;
}

// Returns the index of the longest name found at pos and steps over it, or -1 with pos unchanged.
template <size_t N>
int matchName(std::string_view text, size_t& pos, const char* const (&names)[N]) {
    int best = -1;
    size_t bestLen = 0;
    for (size_t i = 0; i < N; ++i) {
        size_t p = pos;
        std::string_view w = names[i];
        if (matchWordCI(text, p, w) && w.size() > bestLen) {
            best = static_cast<int>(i);
            bestLen = w.size();
        }
    }
    if (best >= 0) pos += bestLen;
    return best;
}

// Zone in any of the forms the formatter writes.
std::optional<int> parseZone(std::string_view text, size_t& pos) {
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
        return 0;
    }
    size_t p = pos;
    bool gmt = matchWordCI(text, p, "GMT") || matchWordCI(text, p, "UTC");
    size_t end = p;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) {
        ++end;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == ':')) ++end;
        // The sign, digits and colons are collected first and must form a valid offset as a whole.
        // "GMT+8" gives 28800, while a bad offset after "GMT" fails instead of being read as plain
        // GMT.
        if (auto off = parseOffset(text.substr(p, end - p))) {
            pos = end;
            return off;
        }
        return std::nullopt;
    }
    if (gmt) {
        pos = p;
        return 0;
    }
    // The United States short names, each with its own fixed offset.
    struct Named {
        const char* abbr;
        int hours;
    };
    static const Named named[] = {{"AKST", -9}, {"AKDT", -8}, {"EST", -5}, {"EDT", -4}, {"CST", -6},  {"CDT", -5},
                                  {"MST", -7},  {"MDT", -6},  {"PST", -8}, {"PDT", -7}, {"HST", -10}, {"HDT", -9}};
    for (const auto& n : named) {
        size_t q = p;
        if (matchWordCI(text, q, n.abbr)) {
            pos = q;
            return n.hours * 3600;
        }
    }
    return std::nullopt;
}

}  // namespace

// Walks the pattern and the text together; the first mismatch ends with no result. Range limits on
// single fields are checked on the way, but what depends on several fields, such as AM/PM, the
// two-digit year and the month's length, waits until all are read, since the pattern may put them
// in any order.
std::optional<double> NSDateFormatter::dateFromString(std::string_view text) const {
    auto tokens = tokenize(format_);
    NSDateComponents c;
    // A pattern without a year yields a date in 1970.
    c.year = 1970;
    std::optional<int> zoneOffset;
    int hour12 = -1;
    int pm = -1;
    bool yearTwoDigits = false;
    bool dayOfYear = false;
    size_t pos = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.letter == 0) {
            // pos moves only over text already matched, so it never passes the end, where substr
            // would throw.
            if (text.substr(pos, t.literal.size()) != t.literal) return std::nullopt;
            pos += t.literal.size();
            continue;
        }
        bool numeric = isNumericField(t.letter) && !((t.letter == 'M' || t.letter == 'L') && t.count >= 3);
        if (numeric) {
            // A number directly followed by another numeric field must stop at its letter count.
            // With "yyyyMMdd", "20240315" splits into 2024, 03 and 15. With a separator the count
            // is not enforced, so "yyyy-MM-dd" also reads "2024-3-5".
            bool abutting = k + 1 < tokens.size() && tokens[k + 1].letter != 0 && isNumericField(tokens[k + 1].letter);
            size_t maxDigits = abutting ? static_cast<size_t>(std::max(t.count, 1)) : 10;
            if (t.letter == 'S') maxDigits = abutting ? static_cast<size_t>(t.count) : 9;
            bool negative = false;
            if ((t.letter == 'y' || t.letter == 'u') && pos < text.size() && text[pos] == '-') {
                negative = true;
                ++pos;
            }
            size_t start = pos;
            int64_t v = 0;
            while (pos < text.size() && pos - start < maxDigits && std::isdigit(static_cast<unsigned char>(text[pos])))
                v = v * 10 + (text[pos++] - '0');
            size_t digits = pos - start;
            if (digits == 0) return std::nullopt;
            if (negative) v = -v;
            switch (t.letter) {
                case 'y':
                case 'u':
                    c.year = v;
                    // Only two letters with exactly two digits start the century guess; "yy"
                    // reading "2024" keeps the year as written.
                    yearTwoDigits = t.count == 2 && digits == 2;
                    break;
                case 'M':
                case 'L':
                    c.month = static_cast<int>(v);
                    if (v < 1 || v > 12) return std::nullopt;
                    break;
                case 'd':
                    c.day = static_cast<int>(v);
                    if (v < 1 || v > 31) return std::nullopt;
                    break;
                case 'D':
                    c.day = static_cast<int>(v);
                    // The day number is kept as a day of January, and dateFromComponents carries
                    // it into the right month: day 60 is February 29 in a leap year, March 1
                    // otherwise.
                    c.month = 1;
                    dayOfYear = true;
                    break;
                case 'H':
                    if (v > 23) return std::nullopt;
                    c.hour = static_cast<int>(v);
                    break;
                case 'k':
                    if (v < 1 || v > 24) return std::nullopt;
                    // k counts 1 to 24, and 24 is midnight, so it wraps to 0.
                    c.hour = static_cast<int>(v % 24);
                    break;
                case 'K':
                    if (v > 11) return std::nullopt;
                    hour12 = static_cast<int>(v);
                    break;
                case 'h':
                    if (v < 1 || v > 12) return std::nullopt;
                    // 12 becomes 0, so that adding 12 for PM turns 12 PM into noon and leaves 12
                    // AM at midnight.
                    hour12 = static_cast<int>(v % 12);
                    break;
                case 'm':
                    if (v > 59) return std::nullopt;
                    c.minute = static_cast<int>(v);
                    break;
                case 's':
                    if (v > 59) return std::nullopt;
                    c.second = static_cast<int>(v);
                    break;
                case 'S': {
                    double frac = static_cast<double>(v);
                    // Scales by the number of digits read, so "5" is half a second and "05" a
                    // twentieth.
                    for (size_t i = 0; i < digits; ++i) frac /= 10;
                    c.nanosecond = static_cast<int>(std::llround(frac * 1e9));
                    break;
                }
            }
            continue;
        }
        switch (t.letter) {
            case 'M':
            case 'L': {
                int m = t.count == 3 ? matchName(text, pos, kMonthsShort) : matchName(text, pos, kMonthsLong);
                // Four or more letters also accept the short name, so "Mar" is read by "MMMM".
                if (m < 0 && t.count > 3) m = matchName(text, pos, kMonthsShort);
                if (m < 0) return std::nullopt;
                c.month = m + 1;
                break;
            }
            case 'E': {
                // Long names come first: the short "Mon" would also match the start of "Monday"
                // and leave "day" behind to fail on the next token.
                int d = matchName(text, pos, kDaysLong);
                if (d < 0) d = matchName(text, pos, kDaysShort);
                if (d < 0) return std::nullopt;
                break;  // the weekday does not choose the date
            }
            case 'a':
                if (matchWordCI(text, pos, "AM")) pm = 0;
                else if (matchWordCI(text, pos, "PM")) pm = 1;
                else return std::nullopt;
                break;
            case 'G':
                if (!matchWordCI(text, pos, "AD") && !matchWordCI(text, pos, "BC")) return std::nullopt;
                break;
            case 'z':
            case 'Z':
            case 'O':
            case 'X':
            case 'x': {
                auto off = parseZone(text, pos);
                if (!off) return std::nullopt;
                zoneOffset = off;
                break;
            }
            default: return std::nullopt;
        }
    }
    // Text left over after the last token makes the whole parse fail.
    if (pos != text.size()) return std::nullopt;
    if (yearTwoDigits) {
        // The 80-years-back, 20-years-ahead window around today.
        int64_t thisYear = NSCalendar::componentsFromDate(NSDate::now(), NSTimeZone::UTC()).year;
        // If this year is 2024, 44 stays 2044, but 45 would be 2045, past 2044, and becomes 1945.
        // If it is 2085, 05 gives 2005, which is not after 2005, and becomes 2105. The window thus
        // holds exactly 100 years, and a replaced clock source moves it.
        int64_t candidate = thisYear - thisYear % 100 + c.year;
        if (candidate > thisYear + 20) candidate -= 100;
        else if (candidate <= thisYear - 80) candidate += 100;
        c.year = candidate;
    }
    // A 12-hour field wins over a 24-hour one, and without an AM/PM marker it counts as morning.
    // The other branch lets "03 PM" work with H, while 15 PM stays 15.
    if (hour12 >= 0) c.hour = hour12 + (pm == 1 ? 12 : 0);
    else if (pm == 1 && c.hour < 12) c.hour += 12;
    // Refuses February 30, which dateFromComponents would silently carry into March. Day-of-year
    // values skip this, as they normally exceed January's length.
    if (!dayOfYear && c.day > daysInMonth(c.year, c.month)) return std::nullopt;
    // A zone given in the text takes precedence over the formatter's own.
    if (zoneOffset) return NSCalendar::dateFromComponents(c, NSTimeZone::timeZoneForSecondsFromGMT(*zoneOffset));
    return NSCalendar::dateFromComponents(c, zone_);
}
