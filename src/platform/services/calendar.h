#pragma once

#include <optional>
#include <string>

#include "platform/services/services.h"

namespace tintaro {

// A day of the proleptic Gregorian calendar.
struct Day {
    int year = 1970, month = 1, day = 1;
    friend bool operator==(const Day&, const Day&) = default;
};

bool isValidDay(const Day& d);
// Days since 1970-01-01 (negative before it), so days in a row differ by one.
long long dayNumber(const Day& d);
Day dayFromNumber(long long n);
// The day as one integer, YYYYMMDD, as the store keeps it; 0 for an invalid day.
int dayKey(const Day& d);
// Nothing unless `key` is the YYYYMMDD of a valid day.
std::optional<Day> dayFromKey(int key);
// "YYYY-MM-DD" with years 1..9999; nothing, with the reason in `error`, for anything else.
std::optional<Day> parseDay(const std::string& text, std::string* error = nullptr);
std::string formatDay(const Day& d);

// The local day of the clock; 1970-01-01 without one.
Day today(Clock* clock);

}  // namespace tintaro
