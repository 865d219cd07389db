#pragma once
// Display pictures: "n17.2", "n17.2b", "n015.2", "n015", "n13", "@n02", "@s20", dates and times.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace kapor {

// A malformed picture.
class PictureError : public BaseError {
 public:
  using BaseError::BaseError;
};

// Rounds half away from zero to `decimals` places (the rule for every printed amount).
double roundHalfAway(double v, int decimals);

// Formats a number with a numeric picture: optional '@', 'n', width (leading '0' = zero fill,
// otherwise right-aligned with thousands separators ","), optional ".decimals", optional 'b'
// (blank when the rounded value is zero). "-0.00" never prints. A value that does not fit
// prints as '#' repeated to the width. Throws PictureError for a malformed picture.
std::string formatNumber(double v, std::string_view picture);
// The letters 'n', 's' and 'b' may also be upper case ("N13b", "@S20"). A text picture given
// a number shows its formatPlain form, cut or padded.
// "@s20": the text cut or padded to 20 characters; numeric pictures format the text as a
// number (a text that is not numeric counts as 0).
std::string formatText(std::string_view s, std::string_view picture);
// The shortest decimal text that reads back as v, without exponent: 1234.5 -> "1234.5".
std::string formatPlain(double v);
// A text as a number: blanks trimmed, optional sign, plain decimal digits (an exponent is
// allowed). Anything else, "inf" and "nan" included, counts as 0.
double textToNumber(std::string_view s);

struct Date {
  int year = 0, month = 0, day = 0;
};
struct Time {
  int hour = 0, minute = 0, second = 0;
};
std::string formatDate(const Date& d);  // dd/mm/yyyy
std::string formatTime(const Time& t);  // hh:mm:ss
// "YYYY-MM-DD" and "HH:MM:SS" as typed on the command line: digits only, nothing after, a day
// that exists in its month, a time of the day. nullopt for anything else.
std::optional<Date> parseIsoDate(std::string_view s);
std::optional<Time> parseIsoTime(std::string_view s);
// Page picture "pPagina <<<#p": "Pagina " and the number right-aligned in 4 positions.
std::string formatPage(int page);

}  // namespace kapor
