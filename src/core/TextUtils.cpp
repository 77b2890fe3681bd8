/*
 * Small text helpers: trimming and case changes byte by byte through the <cctype> functions,
 * splitting, printf-style formatting and strict number parsing. The parsers trim first and then
 * require the whole remaining text to be the number, so trailing characters make them fail rather
 * than stop early. TryParseInt, IsInteger and IsNumber all build on TryParseInt64 or
 * TryParseDouble.
 */
#include "core/TextUtils.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kavlo {

std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string Trim(const std::string& s) {
    return std::string(TrimView(s));
}

std::string ToLower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ToUpper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Compares after tolower on each byte, so only single-byte letters fold; texts of different
// lengths never match.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string RightStr(const std::string& text, int n) {
    if (n <= 0)
        return "";
    if (static_cast<size_t>(n) >= text.size())
        return text;
    return text.substr(text.size() - n);
}

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first vsnprintf consumes ap, so a copy is kept for the second pass that actually writes.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // One byte more for the terminating null vsnprintf writes, then cut back to n; n of zero
        // or an error gives an empty string.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        // Every separator yields a part, so "a,,b" gives three parts and an empty string gives one
        // empty part.
        parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos)
            break;
        start = p + 1;
    }
    return parts;
}

std::string NormaliseLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone CR and a CR LF pair both become one LF.
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool TryParseInt64(const std::string& text, int64_t& value, TIntSyntax syntax) {
    const std::string t = Trim(text);
    const char* b = t.c_str();
    const char* e = b + t.size();
    bool negative = false;
    // Hex syntax takes no sign; the sign is read apart because from_chars into an unsigned type
    // rejects '-'.
    if (syntax != TIntSyntax::Hex && b < e && (*b == '+' || *b == '-'))
        negative = *b++ == '-';
    int base = syntax == TIntSyntax::Hex ? 16 : 10;
    if (syntax == TIntSyntax::DecimalOrHex && e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        base = 16;
        b += 2;
    }
    uint64_t magnitude = 0;
    auto [p, ec] = std::from_chars(b, e, magnitude, base);
    // The magnitude may reach INT64_MAX + 1 only when negative, since 0 - magnitude then wraps to
    // INT64_MIN: "-9223372036854775808" parses, the same digits without the sign fail.
    if (b == e || ec != std::errc() || p != e ||
        magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0))
        return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool TryParseInt(const std::string& text, int& value, TIntSyntax syntax) {
    int64_t v = 0;
    if (!TryParseInt64(text, v, syntax) || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

bool TryParseDouble(const std::string& text, double& value) {
    const std::string t = Trim(text);
    const char* b = t.c_str();
    const char* e = b + t.size();
    // from_chars rejects a leading '+', so it is skipped; "+2.5" gives 2.5.
    if (b < e && *b == '+')
        ++b;
    double v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (b == e || ec != std::errc() || p != e)
        return false;
    value = v;
    return true;
}

double LeadingDouble(const char* text, const char** end) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* b = p;
    if (*b == '+')
        ++b;
    double v = 0;
    auto [q, ec] = std::from_chars(b, b + std::strlen(b), v);
    // On failure *end is set back to text itself, so the caller sees nothing consumed, not even
    // the skipped blanks.
    if (ec != std::errc()) {
        *end = text;
        return 0;
    }
    *end = q;
    return v;
}

bool IsInteger(const std::string& s) {
    int v;
    return TryParseInt(s, v);
}

bool IsNumber(const std::string& s) {
    double v;
    return TryParseDouble(s, v);
}

} // namespace kavlo
