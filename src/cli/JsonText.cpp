/*
 * Writes the per-file report of a conversion as one JSON object. FileReportJson emits the fields
 * in a fixed order, writes null for an empty output or error and for a negative size, and adds
 * warnings and notice only when they are present. Every string goes through JsonString, which
 * copies valid UTF-8 sequences unchanged, escapes quotes, backslashes and control bytes, and turns
 * each byte that is not valid UTF-8 into an escaped lone surrogate.
 */
#include "cli/JsonText.h"

#include <cmath>
#include <cstdio>

namespace kavlo::cli {

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
size_t Utf8Length(const std::string& s, size_t i) {
    // The caller must pass i < s.size(). "é" as C3 A9 gives n=2 and cp=(0x03<<6)|0x29=0xE9, at
    // least 0x80, so 2; the overlong C0 80 decodes to 0 and is refused.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is invalid.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return n;
}

std::string Number(double v) {
    // JSON has no NaN or infinity, so those are written as 0; other values get three decimals,
    // 12.34567 giving 12.346.
    if (!std::isfinite(v))
        return "0";
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.3f", v);
    return buf;
}

} // namespace

const char* FileStatusText(TFileStatus status) {
    switch (status) {
    case TFileStatus::Converted:
        return "converted";
    case TFileStatus::Failed:
        return "failed";
    case TFileStatus::Stopped:
        return "stopped";
    }
    // Reached only for a value outside the three named cases.
    return "failed";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t n = Utf8Length(text, i);
        if (n == 0) {
            // A byte of a name that is not UTF-8 is kept as the lone surrogate U+DC80 + byte (the
            // usual escape for file names), so the path can still be found from the report.
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\udc%02x", c);
            out += buf;
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

std::string FileReportJson(const TFileReport& r) {
    std::string out = "{";
    out += "\"source\":" + JsonString(r.Source);
    out += ",\"output\":" + (r.Output.empty() ? std::string("null") : JsonString(r.Output));
    out += ",\"status\":" + JsonString(FileStatusText(r.Status));
    out += ",\"error\":" + (r.Error.empty() ? std::string("null") : JsonString(r.Error));
    out += ",\"duration\":" + Number(r.Duration);
    // A size below 0 is written as null.
    out += ",\"size\":" + (r.Size < 0 ? std::string("null") : std::to_string(r.Size));
    out += ",\"seconds\":" + Number(r.Seconds);
    if (!r.Warnings.empty()) {
        out += ",\"warnings\":[";
        for (size_t i = 0; i < r.Warnings.size(); ++i)
            out += (i ? "," : "") + JsonString(r.Warnings[i]);
        out += "]";
    }
    if (!r.Notice.empty())
        out += ",\"notice\":" + JsonString(r.Notice);
    return out + "}";
}

} // namespace kavlo::cli
