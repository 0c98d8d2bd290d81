// Number patterns for text users see ("##0.0", "#0.00", "0.##E+", "%4.4d"...), integer text conversion and
// the validity test of numeric fields; the decimal separator is the user's at the time of each call.
#pragma once

#include "settings/float_text.h"

#include <QString>

namespace sporalyx
{

// The thousands separator of the current LC_NUMERIC locale; when the locale has none, "," beside a decimal
// point and "." beside a decimal comma.
QString ThousandSeparator();

// Formats a value with a number pattern:
//   "0" a required digit, "#" an optional digit, the first "." the place of the decimal separator,
//   "," anywhere: group the integer digits by thousands, "E+"/"E-"/"e+"/"e-" followed by "0"s: scientific
//   notation with at least that many exponent digits ("+" also signs positive exponents), text between
//   '"' or '\'' quotes and every other character: copied as it stands.
//   Up to three sections separated by ";": positive, negative (shown without an automatic "-"), zero.
// An empty pattern gives the general form of FloatToText with 15 digits; so do infinities, NaN and, in a
// pattern without exponent, magnitudes of 1E18 and above.
//
// Rounding: the value (an 80-bit extended) is first taken to 18 significant decimal digits (nearest), then
// rounded half away from zero at the pattern's last digit. So halves that are exact in binary round up
// (0.125 -> "0.13", 2.5 -> "3") while decimal halves that binary stores a little low round down
// (the double 2.675 is 2.67499999999999982236431605997495353221893310546875 and gives "2.67"; the double 0.15
// gives "0.1" while the extended 0.15L gives "0.2"). A value that rounds to zero shows without a minus
// sign ("0.0" for -0.04) and takes the zero section when the pattern has one.
QString FormatFloat(const QString &pattern,
    long double value,
    QChar decimalSeparator = DecimalSeparator(),
    const QString &thousandSeparator = ThousandSeparator());

// The compact label of a plot axis: "0.0" for 0; otherwise the first of a ladder of patterns whose text has
// at most 8 characters ("#0.0####" ... "#0", "0.###E+" ... "0E+" for |x| > 1; "0.000E+" ... "0E+" for
// |x| <= 0.0009999999; "#0.0####" in between).
QString ShortFloatText(long double value, QChar decimalSeparator = DecimalSeparator());

// An integer with at least `digits` digits, padded with leading zeros after the sign: the C pattern
// "%4.4d" is FormatZeroPadded(value, 4) (7 -> "0007", -7 -> "-0007", 12345 -> "12345").
QString FormatZeroPadded(qint64 value, int digits);

// Decimal text to a 32-bit integer: optional blanks, an optional sign, digits, optional blanks. Anything
// else (empty text, a decimal separator, trailing garbage, a value outside the 32-bit range) returns false
// and leaves `value` unchanged.
bool TextToInt(const QString &text, int &value);

// Whether a numeric field may hold the text: empty, a lone "-" or "+", or a complete number (a float with
// the given decimal separator, or a 32-bit decimal integer). Only a conversion failure makes it invalid.
bool IsValidFloatText(const QString &text, QChar decimalSeparator = DecimalSeparator());
bool IsValidIntegerText(const QString &text);

} // namespace sporalyx
