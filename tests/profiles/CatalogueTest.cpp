/*
 * Tests the profile catalogue: the fixed tables of categories and profile names, and
 * TProfileCatalogue, which builds list rows from a settings file. The list expands and collapses
 * categories, picks profiles and writes FormatCode and FormatName, stores each category's
 * collapsed flag under "lstformat" by category number, and filters by words. FillCatalogue has to
 * run before rows, selection or box text mean anything. Each fixture test gets its own temporary
 * folder and settings.ini, so stored state never leaks between tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TempDir.h"
#include "profiles/ProfileNames.h"
#include "profiles/TProfileCatalogue.h"

namespace kavlo {
namespace {

// The categories of today's formats shown ahead of the devices of earlier years.
constexpr int kNewCategories = 6;

class CatalogueTest : public ::testing::Test {
protected:
    // dir is declared before settings, so the folder exists before the IniFile that uses its path
    // is built.
    test::TempDir dir;
    IniFile settings{dir.Path("settings.ini")};
    TProfileCatalogue list;

    // Returns the first row whose text matches exactly, or -1 when there is none.
    int RowOf(const std::string& text) const {
        for (int i = 0; i < list.RowCount(); ++i)
            if (list.Rows()[static_cast<size_t>(i)].Text == text)
                return i;
        return -1;
    }
};

// Besides the number checks, every profile code must be unique and must have a name, and the codes
// must number exactly as many as the listed profiles: 166.
TEST(ProfileNamesTest, CatalogueHoldsEveryCategoryAndCode) {
    const auto& cats = CatalogueCategories();
    ASSERT_EQ(cats.size(), static_cast<size_t>(kCategoryCount));
    std::set<int> codes, numbers;
    size_t profiles = 0;
    for (size_t i = 0; i < cats.size(); ++i) {
        // Every number once, none past the count: the settings file keeps each category's state
        // under its number, whatever place it is shown at.
        EXPECT_TRUE(numbers.insert(cats[i].Number).second) << cats[i].Number;
        EXPECT_LT(cats[i].Number, kCategoryCount);
        EXPECT_FALSE(cats[i].Profiles.empty()) << cats[i].Caption;
        profiles += cats[i].Profiles.size();
    }
    // Returns a copy of the category with that number, or a -1 entry when there is none.
    auto numbered = [&cats](int number) {
        for (const auto& c : cats)
            if (c.Number == number)
                return c;
        return TCatalogueCategory{-1, "", {}};
    };
    // Today's formats lead the list; the old devices follow in their old order.
    EXPECT_EQ(cats.front().Caption, "General - H.264 (MP4)");
    // The first old category, number 0, sits right after the new ones, at index 6.
    EXPECT_EQ(cats[kNewCategories].Number, 0);
    for (int code : AllProfileCodes()) {
        EXPECT_TRUE(codes.insert(code).second) << code;
        EXPECT_FALSE(CatalogueProfileName(code).empty()) << code;
    }
    EXPECT_EQ(profiles, 166u);
    EXPECT_EQ(codes.size(), profiles);
    // Spot checks of the texts the settings file stores and matches on.
    EXPECT_EQ(numbered(4).Caption, "Sony PSP");
    EXPECT_EQ(CatalogueProfileName(404), "PSP Video (480P) (*.mp4)");
    EXPECT_EQ(CatalogueProfileName(0), "iPod Video MPEG-4 (*.mp4)");
    EXPECT_EQ(CatalogueProfileName(1009), "iRiver PMP-120/140/IMP-1000/1100 Video (*.avi)");
    EXPECT_EQ(CatalogueProfileName(2706), "AC-3 Audio Codec (*.ac3)");
    EXPECT_EQ(numbered(27).Caption, "General Audio formats");
    EXPECT_EQ(CatalogueProfileName(3004), "HEVC 1080p Fast (*.mp4)");
    // Codes outside the catalogue, negative codes included, give an empty name.
    EXPECT_EQ(CatalogueProfileName(3008), "");
    EXPECT_EQ(CatalogueProfileName(2707), "");
    EXPECT_EQ(CatalogueProfileName(-1), "");
    EXPECT_EQ(CatalogueProfileName(9999), "");
    EXPECT_EQ(FormatSectionName(403), "formatInfo403");
    EXPECT_EQ(LegacyFormatNames().front(), "iPod Video MPEG-4 (*.mp4)");
    EXPECT_EQ(LegacyFormatNames().back(), "OGG Vorbis Audio Codec (*.ogg)");
}

TEST_F(CatalogueTest, NamesStoredWithTheOldSpellingStillSelectTheirProfile) {
    const struct {
        const char* stored;
        int code;
    } cases[] = {
        {"VCD - PAL MPEG-1 Moive (*.mpg)", 2401},
        {"DVD - NTSC MPEG-2 Moive (*.mpg)", 2200},
        {"AAC Advenced Audio Codec (*.aac)", 2701},
        {"WMA - Windows Meida Audio (*.wma)", 2703},
        {"Nitendeo Wii MOV Video (*.mov)", 1301},
        {"iPod Video H.264 (*.mp4)", 1},
    };
    // Writing "0" for every category number stores each one as expanded, so the stored profile's
    // row is visible and Selected() can find it.
    std::vector<std::pair<std::string, std::string>> expanded;
    for (const auto& cat : CatalogueCategories())
        expanded.emplace_back(std::to_string(cat.Number), "0");
    settings.WriteValues("lstformat", expanded);
    for (const auto& c : cases) {
        // Each case rebuilds a fresh catalogue, so only the stored name decides the choice. The
        // box must show the catalogue's spelling, not the stored one.
        settings.WriteString("settings", "FormatName", c.stored);
        TProfileCatalogue fresh;
        fresh.FillCatalogue(settings);
        EXPECT_EQ(fresh.BoxText(), CatalogueProfileName(c.code)) << c.stored;
        const int row = fresh.Selected();
        ASSERT_GE(row, 0) << c.stored;
        EXPECT_EQ(fresh.Rows()[static_cast<size_t>(row)].Info.Code, c.code) << c.stored;
    }
    // The correction must leave every caption and profile name in the catalogue unchanged.
    for (const auto& cat : CatalogueCategories()) {
        EXPECT_EQ(CorrectedProfileName(cat.Caption), cat.Caption);
        for (const auto& name : cat.Profiles)
            EXPECT_EQ(CorrectedProfileName(name), name) << "misspelt: " << name;
    }
}

// With an empty settings file, the rows are exactly the categories in catalogue order, all
// collapsed, and each row's code is its category number.
TEST_F(CatalogueTest, FirstRunShowsAllCategoriesCollapsed) {
    list.FillCatalogue(settings);
    ASSERT_EQ(list.RowCount(), kCategoryCount);
    for (int i = 0; i < kCategoryCount; ++i) {
        const auto& info = list.Rows()[static_cast<size_t>(i)].Info;
        EXPECT_TRUE(info.IsCategory);
        EXPECT_FALSE(info.IsProfile);
        EXPECT_TRUE(info.Collapsed);
        EXPECT_EQ(info.Code, CatalogueCategories()[static_cast<size_t>(i)].Number);
        EXPECT_EQ(info.Caption, CatalogueCategories()[static_cast<size_t>(i)].Caption);
    }
    // 35 x 20 = 700 rows of pixels: capped after building and after a click.
    EXPECT_EQ(list.BuildHeight(), 362);
    EXPECT_EQ(list.ClickHeight(), 386);
    // ClickHeight is 24 more than BuildHeight.
    EXPECT_EQ(TProfileCatalogue::BuildListTop(400, 362), 433);
    // No name stored: the box names the profile the default code converts with.
    EXPECT_EQ(list.BoxText(), "iPod Video H.264 (*.mp4)");
    // -1 because the default profile's category is collapsed, so no visible row holds it.
    EXPECT_EQ(list.Selected(), -1);
    // Slot 4 of category number 4 is code 404.
    EXPECT_EQ(list.Names().Name(4, 4), "PSP Video (480P) (*.mp4)");
}

TEST_F(CatalogueTest, ExpandSelectAndCollapseSonyPsp) {
    list.FillCatalogue(settings);
    const int psp = RowOf("Sony PSP");
    // PSP has category number 4, and the old categories follow the six new ones in number order,
    // so its row is 6 + 4 = 10.
    ASSERT_EQ(psp, kNewCategories + 4);
    // A press right of the glyph does nothing; on the glyph it expands.
    list.MouseDown(psp, 25);
    EXPECT_EQ(list.RowCount(), kCategoryCount);
    // A press on the glyph expands the category and returns false, since no profile was picked.
    EXPECT_FALSE(list.MouseDown(psp, 5));
    ASSERT_EQ(list.RowCount(), kCategoryCount + 5);
    EXPECT_FALSE(list.Rows()[static_cast<size_t>(psp)].Info.Collapsed);
    // The five PSP profiles follow their caption with codes 400 to 404, which are the category
    // number times 100 plus the slot.
    for (int slot = 0; slot < 5; ++slot) {
        const auto& row = list.Rows()[static_cast<size_t>(psp + 1 + slot)];
        EXPECT_TRUE(row.Info.IsProfile);
        EXPECT_EQ(row.Info.Code, 400 + slot);
        EXPECT_EQ(row.Text, CatalogueProfileName(400 + slot));
    }
    EXPECT_EQ(list.Rows()[static_cast<size_t>(psp + 6)].Text, "Sony PS3");
    // Heights follow the row count: 33 x 20 = 660.
    EXPECT_EQ(list.BuildHeight(), 362);
    // These static heights depend only on the row count passed in, not on this list's rows.
    EXPECT_EQ(TProfileCatalogue::ClickListHeight(5), 120);
    EXPECT_EQ(TProfileCatalogue::BuildListHeight(5), 120);
    EXPECT_EQ(TProfileCatalogue::DialogListHeight(28), 247);

    const int row = RowOf("PSP Video (480P) (*.mp4)");
    list.SetListVisible(true);
    // A press on a profile row returns true, and SelectProfile with a settings file writes both
    // the code and the name and hides the list.
    ASSERT_TRUE(list.MouseDown(row, 100));
    ASSERT_TRUE(list.SelectProfile(row, &settings));
    EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "404");
    EXPECT_EQ(settings.ReadString("settings", "FormatName", ""), "PSP Video (480P) (*.mp4)");
    EXPECT_EQ(list.FormatCode(), "404");
    EXPECT_EQ(list.BoxText(), "PSP Video (480P) (*.mp4)");
    EXPECT_FALSE(list.ListVisible());
    // A category row cannot be picked as a profile.
    EXPECT_FALSE(list.SelectProfile(psp, &settings));

    // Collapse another category first, then PSP: only PSP's own rows go.
    list.DoubleClick(RowOf("Apple TV"));
    const int withTv = list.RowCount();
    EXPECT_EQ(withTv, kCategoryCount + 5 + 6);
    list.DoubleClick(RowOf("PSP Video (480P) (*.mp4)")); // a profile row: nothing
    EXPECT_EQ(list.RowCount(), withTv);
    // Collapse returns true only when it removed rows; a second call on the already collapsed PSP
    // returns false.
    ASSERT_TRUE(list.Collapse(RowOf("Sony PSP")));
    EXPECT_EQ(list.RowCount(), withTv - 5);
    EXPECT_EQ(list.Rows()[static_cast<size_t>(RowOf("Sony PSP") + 1)].Text, "Sony PS3");
    EXPECT_EQ(RowOf("Apple TV (640 x 480) MPEG-4 Excellent (*.mp4)"), RowOf("Apple TV") + 1);
    EXPECT_FALSE(list.Collapse(RowOf("Sony PSP")));
}

TEST_F(CatalogueTest, CollapsedStateAndChoiceSurviveRebuild) {
    list.FillCatalogue(settings);
    // VCD Video adds 2 rows and Sony PSP adds 5, giving kCategoryCount + 2 + 5 after the rebuild.
    list.Expand(RowOf("VCD Video"));
    list.Expand(RowOf("Sony PSP"));
    list.SelectProfile(RowOf("VCD - PAL MPEG-1 Movie (*.mpg)"), &settings);
    list.SaveCatalogueState(settings);
    // The values are collapsed flags keyed by category number: VCD, number 24, was expanded and
    // stores false, while category 0 stays collapsed and stores true.
    EXPECT_FALSE(settings.ReadBool("lstformat", "24", true));
    EXPECT_TRUE(settings.ReadBool("lstformat", "0", false));

    TProfileCatalogue again;
    again.FillCatalogue(settings);
    EXPECT_EQ(again.RowCount(), kCategoryCount + 2 + 5);
    const int selected = again.Selected();
    ASSERT_GE(selected, 0);
    EXPECT_EQ(again.Rows()[static_cast<size_t>(selected)].Info.Code, 2401);
    EXPECT_EQ(again.BoxText(), "VCD - PAL MPEG-1 Movie (*.mpg)");

    // The settings dialog picks without writing.
    const int other = [&] {
        for (int i = 0; i < again.RowCount(); ++i)
            if (again.Rows()[static_cast<size_t>(i)].Info.Code == 402)
                return i;
        return -1;
    }();
    // Passing nullptr changes the list's code but leaves the stored FormatCode at 2401.
    ASSERT_TRUE(again.SelectProfile(other, nullptr));
    EXPECT_EQ(again.FormatCode(), "402");
    EXPECT_EQ(settings.ReadString("settings", "FormatCode", ""), "2401");
}

TEST_F(CatalogueTest, DialogOpensOnTheStoredProfile) {
    struct Case {
        const char* code; // nullptr: not stored
        const char* name;
        const char* boxCode;
        const char* boxName;
    };
    const Case cases[] = {
        // Nothing stored: the default code, and the name of that code's profile.
        {nullptr, nullptr, "1", "iPod Video H.264 (*.mp4)"},
        {"404", nullptr, "404", "PSP Video (480P) (*.mp4)"},
        {"404", "PSP Video (480P) (*.mp4)", "404", "PSP Video (480P) (*.mp4)"},
        // A code outside the catalogue keeps the default name.
        {"4242", nullptr, "4242", "iPod Video MPEG-4"},
        {"2200", "DVD - NTSC MPEG-2 Moive (*.mpg)", "2200", "DVD - NTSC MPEG-2 Movie (*.mpg)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "none");
        // Each case starts from a settings section with neither key stored.
        settings.EraseSection("settings");
        if (c.code)
            settings.WriteString("settings", "FormatCode", c.code);
        if (c.name)
            settings.WriteString("settings", "FormatName", c.name);
        TProfileCatalogue catalogue;
        catalogue.FillCatalogue(settings);
        // DVD Video, category 22, is expanded so the row for 2200 is visible. Only that case
        // asserts a selected row; in the others the profile's category stays collapsed, so
        // Selected() may be -1.
        catalogue.Expand(kNewCategories + 22); // DVD Video
        catalogue.ReadDialogProfile(settings);
        EXPECT_EQ(catalogue.FormatCode(), c.boxCode);
        // With a code but no name, the name comes from the catalogue. The stored older spelling
        // for 2200 is shown with the catalogue's spelling.
        EXPECT_EQ(catalogue.FormatName(), c.boxName);
        EXPECT_EQ(catalogue.BoxText(), c.boxName);
        const int selected = catalogue.Selected();
        if (std::string(c.boxCode) == "2200")
            ASSERT_GE(selected, 0);
        if (selected >= 0)
            EXPECT_EQ(catalogue.Rows()[static_cast<size_t>(selected)].Text, c.boxName);
    }
}

} // namespace
} // namespace kavlo

namespace kavlo {
namespace {

// Filtering works on a freshly filled list with every category collapsed, so it searches profiles
// that have no visible row.
TEST(CatalogueFilterTest, WordsMatchNamesOrWholeCategories) {
    test::TempDir dir;
    const IniFile settings(dir.Path("settings.ini"));
    TProfileCatalogue list;
    list.FillCatalogue(settings);
    auto texts = [&](const std::string& filter) {
        std::vector<std::string> out;
        for (const auto& r : list.FilteredRows(filter))
            out.push_back((r.Info.IsCategory ? "# " : "") + r.Text);
        return out;
    };
    // Spaces at the ends and between words are ignored. Every word must match, without regard to
    // case, so "PSP 480" keeps only the 480P profile under its category.
    EXPECT_EQ(texts("  PSP   480 "), (std::vector<std::string>{"# Sony PSP", "PSP Video (480P) (*.mp4)"}));
    // A caption that matches brings every profile of its category.
    EXPECT_EQ(texts("nokia").size(), 1u + 1u + 2u) << ::testing::PrintToString(texts("nokia"));
    // An empty filter gives no rows, not all of them.
    EXPECT_TRUE(texts("").empty());
    EXPECT_TRUE(texts("no such profile").empty());
    // Codes follow the slots.
    EXPECT_EQ(list.FilteredRows("psp 480").back().Info.Code, 404);
}

TEST(CatalogueFilterTest, PickingByCodeWorksForHiddenRows) {
    test::TempDir dir;
    IniFile settings(dir.Path("settings.ini"));
    TProfileCatalogue list;
    list.FillCatalogue(settings);
    // The choice is stored even though the row is hidden, so Selected() stays -1.
    ASSERT_TRUE(list.SelectProfileCode(2706, &settings)); // its category is collapsed
    EXPECT_EQ(settings.ReadString(settings::kSection, settings::kFormatCode, ""), "2706");
    EXPECT_EQ(settings.ReadString(settings::kSection, settings::kFormatName, ""), "AC-3 Audio Codec (*.ac3)");
    EXPECT_EQ(list.BoxText(), "AC-3 Audio Codec (*.ac3)");
    EXPECT_EQ(list.Selected(), -1);
    // Unknown and negative codes return false and leave the stored code at 2706.
    EXPECT_FALSE(list.SelectProfileCode(2707, &settings));
    EXPECT_FALSE(list.SelectProfileCode(-5, &settings));
    EXPECT_EQ(settings.ReadString(settings::kSection, settings::kFormatCode, ""), "2706");
}

} // namespace
} // namespace kavlo
