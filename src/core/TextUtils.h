#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavlo {

std::string Trim(const std::string& s);
// Trim without a copy: a view into the same characters.
std::string_view TrimView(std::string_view s);
std::string ToLower(std::string s);
std::string ToUpper(std::string s);
// ASCII comparison without regard to case.
bool SameText(const std::string& a, const std::string& b);
// The last n characters of text (the whole text when shorter).
std::string RightStr(const std::string& text, int n);
// printf-style formatting into a std::string of any length.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string> Split(const std::string& s, char sep);
// Line breaks of every convention (CR LF, lone CR, LF) as LF.
std::string NormaliseLineBreaks(const std::string& text);

// The program's one reader of numbers in text. The whole text is the number, blanks around it
// allowed, and the decimal point is "." whatever the process locale (the libraries' texts, the
// settings file and the command line all write it so).
enum class TIntSyntax {
    Decimal,      // optional sign, decimal digits
    DecimalOrHex, // as Decimal, or optional sign, "0x" and hexadecimal digits
    Hex,          // hexadecimal digits only
};
// A whole number that fits 64 bits.
bool TryParseInt64(const std::string& text, int64_t& value, TIntSyntax syntax = TIntSyntax::Decimal);
// A whole number in the 32-bit range.
bool TryParseInt(const std::string& text, int& value, TIntSyntax syntax = TIntSyntax::Decimal);
// A decimal number: optional sign, digits with an optional point, optional exponent.
bool TryParseDouble(const std::string& text, double& value);
// The number at the start of text as strtod reads it (blanks before it skipped); *end points
// after it, or at the start when there is none (the value is then 0).
double LeadingDouble(const char* text, const char** end);
// Text tests of the parameter boxes: a whole number (optional sign), a decimal number.
bool IsInteger(const std::string& s);
bool IsNumber(const std::string& s);

} // namespace kavlo
