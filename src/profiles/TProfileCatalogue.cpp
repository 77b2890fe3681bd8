/*
 * Keeps the profile pick list as a flat vector of rows, with each category row followed directly
 * by its profile rows while it is expanded. FillCatalogue builds the rows from the catalogue and
 * the stored collapsed state, then selects the stored profile by its text. Expand, Collapse and
 * SelectProfile change rows_ and selected_ together, so the selected index keeps pointing at the
 * same row. Picking a profile sets the name, code and box text, and writes them to the settings
 * only when a settings file is passed. FilteredRows builds a separate list and never touches
 * rows_.
 */
#include "profiles/TProfileCatalogue.h"

#include "core/Settings.h"
#include "core/TextUtils.h"

namespace kavlo {

namespace {
// The caption of a profile row is never shown; the row's text is.
constexpr const char* kProfileRowCaption = "profile";
} // namespace

namespace {

// The profile the box shows. With no name stored yet, the name of the stored (or default) code:
// the built-in default name is a profile other than code 1, and a box naming one profile while
// the conversion uses another would mislead the user.
std::string StoredFormatName(const IniFile& settings) {
    // A stored name wins, after CorrectedProfileName; only when no name is stored is the name
    // looked up from the stored or default code.
    if (settings.ValueExists(settings::kSection, settings::kFormatName))
        return CorrectedProfileName(settings.ReadString(settings::kSection, settings::kFormatName, ""));
    const std::string byCode = CatalogueProfileName(
        settings.ReadInteger(settings::kSection, settings::kFormatCode, settings::kFormatCodeDefault));
    // A code that names no catalogue profile falls back to the built-in default name.
    return byCode.empty() ? std::string(settings::kFormatNameDefault) : byCode;
}

} // namespace

void TProfileCatalogue::FillCatalogue(const IniFile& settings) {
    // Everything is reset before building, so selected_ is -1 while profiles are inserted and
    // needs no shifting; SelectByText sets it at the end.
    names_.Clear();
    rows_.clear();
    selected_ = -1;
    listVisible_ = false;
    for (const auto& category : CatalogueCategories()) {
        Row row;
        row.Text = category.Caption;
        row.Info.IsCategory = true;
        row.Info.Caption = category.Caption;
        row.Info.Code = category.Number;
        // A category with no stored key starts collapsed.
        row.Info.Collapsed =
            settings.ReadBool(settings::kCatalogueSection, std::to_string(category.Number), true);
        rows_.push_back(row);
        names_.StoreCategory(category);
        if (!row.Info.Collapsed)
            InsertProfiles(RowCount() - 1, kBuildSlots);
    }
    boxText_ = StoredFormatName(settings);
    SelectByText(boxText_);
}

void TProfileCatalogue::SaveCatalogueState(IniFile& settings) const {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& row : rows_)
        if (row.Info.IsCategory)
            values.emplace_back(std::to_string(row.Info.Code), row.Info.Collapsed ? "1" : "0");
    // All categories are written in a single WriteValues call, keyed by category number with "1"
    // for collapsed.
    settings.WriteValues(settings::kCatalogueSection, values);
}

bool TProfileCatalogue::IsCategoryRow(int row) const {
    return row >= 0 && row < RowCount() && rows_[static_cast<size_t>(row)].Info.IsCategory;
}

void TProfileCatalogue::InsertProfiles(int categoryRow, int slots) {
    // A category row's Code is its category number, which the profile codes are built from.
    const int number = rows_[static_cast<size_t>(categoryRow)].Info.Code;
    // Rows go in one after another below the category, so a gap among the slots never leaves
    // a profile under the wrong category.
    int at = categoryRow + 1;
    for (int slot = 0; slot < slots; ++slot) {
        const std::string& name = names_.Name(number, slot);
        if (name.empty())
            continue;
        Row row;
        row.Text = name;
        row.Info.IsProfile = true;
        row.Info.Caption = kProfileRowCaption;
        row.Info.Collapsed = false;
        // The code packs the category and slot, e.g. category 3, slot 7 gives 307;
        // SelectProfileCode splits it back with / and %.
        row.Info.Code = number * 100 + slot;
        rows_.insert(rows_.begin() + at, row);
        // A selection at or below the insertion point moves down one row so it stays on the same
        // row.
        if (selected_ >= at)
            ++selected_;
        ++at;
    }
    // The category counts as expanded even when no slot held a name and no row was inserted.
    rows_[static_cast<size_t>(categoryRow)].Info.Collapsed = false;
}

bool TProfileCatalogue::Expand(int row) {
    if (!IsCategoryRow(row) || !rows_[static_cast<size_t>(row)].Info.Collapsed)
        return false;
    InsertProfiles(row, kExpandSlots);
    return true;
}

bool TProfileCatalogue::Collapse(int row) {
    if (!IsCategoryRow(row) || rows_[static_cast<size_t>(row)].Info.Collapsed)
        return false;
    const int first = row + 1;
    int last = first;
    // The profile rows end at the next category row or at the end of the list.
    while (last < RowCount() && rows_[static_cast<size_t>(last)].Info.IsProfile)
        ++last;
    // A selection inside the removed rows moves to the category; one below them moves up by their
    // count, e.g. category at 2 with profiles 3..5 (last 6) takes a selection of 8 to 5.
    if (selected_ >= first && selected_ < last)
        selected_ = row;
    else if (selected_ >= last)
        selected_ -= last - first;
    rows_.erase(rows_.begin() + first, rows_.begin() + last);
    rows_[static_cast<size_t>(row)].Info.Collapsed = true;
    return true;
}

bool TProfileCatalogue::Toggle(int row) {
    if (!IsCategoryRow(row))
        return false;
    return rows_[static_cast<size_t>(row)].Info.Collapsed ? Expand(row) : Collapse(row);
}

bool TProfileCatalogue::MouseDown(int row, int x) {
    if (row < 0 || row >= RowCount())
        return false;
    if (rows_[static_cast<size_t>(row)].Info.IsCategory) {
        // Only a press in the glyph area toggles; a category row never counts as a picked profile.
        if (x < kGlyphWidth)
            Toggle(row);
        return false;
    }
    return true;
}

void TProfileCatalogue::DoubleClick(int row) {
    if (IsCategoryRow(row))
        Toggle(row);
}

bool TProfileCatalogue::SelectProfile(int row, IniFile* settings) {
    if (row < 0 || row >= RowCount() || !rows_[static_cast<size_t>(row)].Info.IsProfile)
        return false;
    const Row& r = rows_[static_cast<size_t>(row)];
    const std::string code = std::to_string(r.Info.Code);
    // With a null settings pointer the pick only changes this object's state.
    if (settings)
        settings->WriteValues(settings::kSection,
                              {{settings::kFormatName, r.Text}, {settings::kFormatCode, code}});
    formatName_ = r.Text;
    formatCode_ = code;
    boxText_ = r.Text;
    selected_ = row;
    listVisible_ = false;
    return true;
}

bool TProfileCatalogue::SelectProfileCode(int code, IniFile* settings) {
    for (int i = 0; i < RowCount(); ++i) {
        const Row& r = rows_[static_cast<size_t>(i)];
        if (r.Info.IsProfile && r.Info.Code == code)
            return SelectProfile(i, settings);
    }
    // A code whose row is not shown is split into category and slot, e.g. 412 gives category 4,
    // slot 12; negative codes name nothing.
    const std::string name = code >= 0 ? names_.Name(code / 100, code % 100) : std::string();
    if (name.empty())
        return false;
    const std::string codeText = std::to_string(code);
    if (settings)
        settings->WriteValues(settings::kSection, {{settings::kFormatName, name}, {settings::kFormatCode, codeText}});
    formatName_ = name;
    formatCode_ = codeText;
    boxText_ = name;
    // When the profile's category is collapsed no row has the name, so the selection becomes -1.
    SelectByText(name);
    listVisible_ = false;
    return true;
}

namespace {

bool HoldsEveryWord(const std::string& text, const std::vector<std::string>& words) {
    // Only the text is lowered here; FilteredRows passes words that are already lower case.
    const std::string lower = ToLower(text);
    for (const std::string& w : words)
        if (lower.find(w) == std::string::npos)
            return false;
    return true;
}

} // namespace

std::vector<TProfileCatalogue::Row> TProfileCatalogue::FilteredRows(const std::string& filter) const {
    std::vector<std::string> words;
    // The filter is split on spaces and lowered, and empty words are dropped, so a filter of only
    // spaces yields no rows.
    for (const std::string& w : Split(ToLower(filter), ' '))
        if (!Trim(w).empty())
            words.push_back(Trim(w));
    std::vector<Row> out;
    if (words.empty())
        return out;
    for (const auto& category : CatalogueCategories()) {
        // A caption holding every word lets all of the category's named profiles through, whether
        // or not their own names match.
        const bool wholeCategory = HoldsEveryWord(category.Caption, words);
        std::vector<Row> profiles;
        for (size_t slot = 0; slot < category.Profiles.size(); ++slot) {
            const std::string& name = category.Profiles[slot];
            if (name.empty() || !(wholeCategory || HoldsEveryWord(name, words)))
                continue;
            Row row;
            row.Text = name;
            row.Info.IsProfile = true;
            row.Info.Caption = kProfileRowCaption;
            row.Info.Code = category.Number * 100 + static_cast<int>(slot);
            profiles.push_back(row);
        }
        // A category with no matching profile is left out, even when its caption matched.
        if (profiles.empty())
            continue;
        Row head;
        head.Text = category.Caption;
        head.Info.IsCategory = true;
        head.Info.Caption = category.Caption;
        head.Info.Code = category.Number;
        out.push_back(head);
        out.insert(out.end(), profiles.begin(), profiles.end());
    }
    return out;
}

void TProfileCatalogue::SetSelected(int row) {
    // Any out-of-range row clears the selection instead of being clamped.
    selected_ = (row >= 0 && row < RowCount()) ? row : -1;
}

void TProfileCatalogue::SelectByText(const std::string& text) {
    // The first row with the exact trimmed text wins, and this can be a category row as well as a
    // profile row.
    const std::string wanted = Trim(text);
    selected_ = -1;
    for (int i = 0; i < RowCount(); ++i)
        if (rows_[static_cast<size_t>(i)].Text == wanted) {
            selected_ = i;
            return;
        }
}

void TProfileCatalogue::ReloadFormatName(const IniFile& settings) {
    boxText_ = StoredFormatName(settings);
    SelectByText(boxText_);
}

void TProfileCatalogue::ReadDialogProfile(const IniFile& settings) {
    const std::string code =
        settings.ReadString(settings::kSection, settings::kFormatCode, settings::kFormatCodeFirstShow);
    int number = 0;
    std::string fallback = settings::kFormatNameFirstShow;
    // The fallback name is used only when the stored code parses and names a catalogue profile.
    if (TryParseInt(code, number) && !CatalogueProfileName(number).empty())
        fallback = CatalogueProfileName(number);
    formatCode_ = code;
    formatName_ =
        CorrectedProfileName(settings.ReadString(settings::kSection, settings::kFormatName, fallback));
    boxText_ = formatName_;
    SelectByText(boxText_);
}

int TProfileCatalogue::BuildListHeight(int rows) {
    // Each row is 20 high with one spare row: 18 rows give 380, while 19 rows (380 ≥ 363) give the
    // fixed 362.
    return rows * kRowHeight < 363 ? (rows + 1) * kRowHeight : 362;
}

int TProfileCatalogue::ClickListHeight(int rows) {
    // 19 rows give 400 (380 is not over 386); 20 rows (400) are capped at 386.
    return rows * kRowHeight > 386 ? 386 : rows * kRowHeight + kRowHeight;
}

int TProfileCatalogue::DialogListHeight(int rows) {
    // 12 rows give 260; 13 rows (260 > 247) are capped at 247.
    return rows * kRowHeight > 247 ? 247 : rows * kRowHeight + kRowHeight;
}

} // namespace kavlo
