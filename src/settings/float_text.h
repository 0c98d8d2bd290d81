// Locale-aware conversion between floating-point numbers and text, independent of the C library's
// printf/strtod (which follow the locale in ways that differ from what files and fields need).
// The decimal separator is the user's at the time of each call (LC_NUMERIC).
#pragma once

#include <QString>

namespace sporalyx
{

// The decimal separator of the current LC_NUMERIC locale ('.' or ',' in practice).
QChar DecimalSeparator();

// Shortest general form with at most `digits` significant digits (15 for doubles, 18 for extended):
// fixed notation for 0 and magnitudes from 0.0001 up to below 10^min(digits, 15), else scientific
// notation such as "5E-5" or "1.5E20" (no "+", no leading zeros in the exponent).
// Infinity and NaN give "INF", "-INF" and "NAN".
QString FloatToText(long double value, int digits = 15, QChar separator = DecimalSeparator());

// Text to number with the given decimal separator: optional blanks, sign, digits with at most one
// separator, optional exponent ("E" or "e", optional sign, digits), optional blanks. Anything else,
// including an empty text, a thousands separator or trailing garbage, returns false.
bool TextToFloat(const QString &text, long double &value, QChar separator = DecimalSeparator());
bool TextToFloat(const QString &text, double &value, QChar separator = DecimalSeparator());

} // namespace sporalyx
