#pragma once
#include "engine/TOptionState.h"

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

namespace kavlo {

class TCustomFFmpeg;
struct TOptionRow;

// How an option reads its value.
enum class TValueKind {
    Ignored,  // not read: the option does nothing (and says so)
    Refused,  // not read: the option is refused with the row's text
    SetsTrue, // not read: the field becomes true
    Bool,     // true unless exactly "0" (so "false" and "" count as true)
    Int,      // whole 32-bit number, decimal or "0x" hexadecimal
    Int64,    // whole 64-bit number, as Int
    Number,   // decimal number (into a float or a double field)
    Duration, // [-]HH:MM:SS[.m...] or seconds, in µs
    Text,     // any text, kept as given
    Step,     // the row's own step reads it
};

// Values an Int or Number option accepts. Outside them the option is refused with the row's
// refusal text, or left without effect when the row has none.
struct TValueRange {
    double Lo = -std::numeric_limits<double>::infinity();
    double Hi = std::numeric_limits<double>::infinity();
    bool LoIncluded = true;

    bool Holds(double v) const { return (LoIncluded ? v >= Lo : v > Lo) && v <= Hi; }
};

// The option state member a row sets.
using TOptionField =
    std::variant<std::monostate, bool TOptionState::*, int TOptionState::*, int64_t TOptionState::*,
                 float TOptionState::*, double TOptionState::*, std::string TOptionState::*>;

// An option whose effect is more than storing one value: a member step of the task. It refuses
// with Refuse(row, detail) where the row has one refusal text, else with its own messages.
using TOptionStep = void (TCustomFFmpeg::*)(const TOptionRow& row, const std::string& value);

// One name of the option language: the kind of value it reads, what it sets, and the text of its
// refusal ("%s" stands for the refused value). The parser walks a table of these.
struct TOptionRow {
    const char* Name = "";
    TValueKind Kind = TValueKind::Ignored;
    TOptionField Field;
    TOptionStep Step = nullptr;
    const char* Refusal = nullptr;
    TValueRange Range;
    const char* Note = nullptr; // Ignored: the warning logged instead of "Do nothing"
};

// Row builders: each one ties a kind of value to a field of the matching type, so a table row
// cannot store a number into a flag.
namespace option_rows {

using S = TOptionState;

inline TOptionRow Row(const char* name, TValueKind kind, TOptionField field = {},
                      const char* refusal = nullptr, TValueRange range = {}) {
    TOptionRow row;
    row.Name = name;
    row.Kind = kind;
    row.Field = field;
    row.Refusal = refusal;
    row.Range = range;
    return row;
}
inline TOptionRow Ignored(const char* name, const char* warning = nullptr) {
    TOptionRow row = Row(name, TValueKind::Ignored);
    row.Note = warning;
    return row;
}
inline TOptionRow Refused(const char* name, const char* refusal) {
    return Row(name, TValueKind::Refused, {}, refusal);
}
inline TOptionRow SetsTrue(const char* name, bool S::*field) {
    return Row(name, TValueKind::SetsTrue, field);
}
inline TOptionRow Bool(const char* name, bool S::*field) {
    return Row(name, TValueKind::Bool, field);
}
inline TOptionRow Int(const char* name, int S::*field, TValueRange range = {},
                      const char* refusal = nullptr) {
    return Row(name, TValueKind::Int, field, refusal, range);
}
inline TOptionRow Int64(const char* name, int64_t S::*field) {
    return Row(name, TValueKind::Int64, field);
}
inline TOptionRow Number(const char* name, float S::*field, TValueRange range = {},
                         const char* refusal = nullptr) {
    return Row(name, TValueKind::Number, field, refusal, range);
}
inline TOptionRow Number(const char* name, double S::*field) {
    return Row(name, TValueKind::Number, field);
}
inline TOptionRow Duration(const char* name, int64_t S::*field) {
    return Row(name, TValueKind::Duration, field);
}
inline TOptionRow Text(const char* name, std::string S::*field) {
    return Row(name, TValueKind::Text, field);
}
inline TOptionRow Step(const char* name, TOptionStep step, const char* refusal = nullptr) {
    TOptionRow row = Row(name, TValueKind::Step, {}, refusal);
    row.Step = step;
    return row;
}

} // namespace option_rows

} // namespace kavlo
