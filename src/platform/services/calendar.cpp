/*
 * Converts between a calendar day, a running day count, a YYYYMMDD integer and text, so that
 * callers can store days and step over month ends with plain arithmetic. dayKey, dayFromKey,
 * parseDay and today pass their day through isValidDay; dayNumber, dayFromNumber and formatDay
 * take what they are given. Nothing is shared between calls.
 */
#include "platform/services/calendar.h"

#include <cstdio>

namespace tintaro {

namespace {

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

bool isValidDay(const Day& d) {
    // The month's range is tested before daysIn runs, because daysIn indexes its table with m - 1.
    return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= daysIn(d.year, d.month);
}

// Howard Hinnant's days-from-civil: exact for every Gregorian date, no tables, no time zones.
long long dayNumber(const Day& d) {
    // The year is counted from March, which puts the leap day at its very end. For 2024-03-01 era
    // is 5, yoe 24 and doy 0, so doe is 8766 and the result is 730485 + 8766 - 719468 = 19783.
    const long long y = d.year - (d.month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = (d.month + 9) % 12;
    const long long doy = (153 * mp + 2) / 5 + d.day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Day dayFromNumber(long long n) {
    n += 719468;
    const long long era = (n >= 0 ? n : n - 146096) / 146097;
    const long long doe = n - era * 146097;
    // Takes out the leap days passed so far before dividing by 365: a doe of 8766 gives (8766 - 6)
    // / 365 = 24.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    Day d;
    d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
    return d;
}

int dayKey(const Day& d) {
    return isValidDay(d) ? d.year * 10000 + d.month * 100 + d.day : 0;
}

std::optional<Day> dayFromKey(int key) {
    const Day d{key / 10000, key / 100 % 100, key % 100};
    // 20240229 splits into 2024, 2 and 29 and passes; 20230229 gives nothing.
    if (key <= 0 || !isValidDay(d)) return std::nullopt;
    return d;
}

std::optional<Day> parseDay(const std::string& text, std::string* error) {
    auto fail = [&]() -> std::optional<Day> {
        if (error) *error = "a date must be a real day written YYYY-MM-DD, not \"" + text + "\"";
        return std::nullopt;
    };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return fail();
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return fail();
    auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    const Day d{number(0, 4), number(5, 2), number(8, 2)};
    if (!isValidDay(d)) return fail();
    return d;
}

std::string formatDay(const Day& d) {
    char buf[16];
    // The remainders bound the width of each number, so the text fits buf even for an unchecked
    // day.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year % 10000, d.month % 100, d.day % 100);
    return buf;
}

Day today(Clock* clock) {
    if (!clock) return {};
    const LocalTime t = clock->now();
    const Day d{t.year, t.month, t.day};
    return isValidDay(d) ? d : Day{};
}

}  // namespace tintaro
