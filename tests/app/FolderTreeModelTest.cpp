// The chooser's tree with two top folders, one inside the other, checked by Qt's model tester
// while folders appear, disappear and get renamed on disk.
#include "app/FolderTreeModel.h"
#include "core/TempDir.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kavlo {
namespace {

using test::TempDir;

// Builds a/b and c under the temporary root, then two top rows: "a" labelled "A", and the root
// with an empty label. The tester in Fatal mode stops the test at the first model consistency
// violation during any change.
class FolderTreeModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.Path("a/b"));
        std::filesystem::create_directories(dir.Path("c"));
        model = std::make_unique<FolderTreeModel>(std::vector<FolderTreeModel::Root>{
            {QString::fromStdString(dir.Path("a")), "A"}, {QString::fromStdString(dir.Root()), {}}});
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Index of a top row in column 0.
    QModelIndex Top(int row) const { return model->index(row, 0); }
    // Lists a folder and waits until it shows `rows` subfolders.
    bool WaitForRows(const QModelIndex& parent, int rows) {
        // Subfolders may be listed lazily: fetchMore starts the listing, then rowCount is polled
        // for up to 5000 ms while the event loop runs.
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        return QTest::qWaitFor([&] { return model->rowCount(parent) == rows; }, 5000);
    }
    // Linear search by display text; returns an invalid index when no child has that name.
    QModelIndex Child(const QModelIndex& parent, const QString& name) {
        for (int r = 0; r < model->rowCount(parent); ++r)
            if (model->index(r, 0, parent).data().toString() == name)
                return model->index(r, 0, parent);
        return {};
    }

    TempDir dir;
    std::unique_ptr<FolderTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// The root's child "a" and the top row "A" are different rows for the same path. folderIndex picks
// the first top that holds a path, so a/b lands under Top(0), "c/" is accepted with its slash, and
// "/" lies under no top.
TEST_F(FolderTreeModelTest, TopsShowTheirFoldersAndAFolderUnderBothIsTwoRows) {
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(Top(0).data().toString(), "A");
    EXPECT_EQ(model->filePath(Top(0)).toStdString(), dir.Path("a"));
    EXPECT_EQ(model->filePath(Top(1)).toStdString(), dir.Root());
    EXPECT_TRUE(model->isRoot(Top(1)));
    // Top rows cannot be renamed; a test below shows the same for setData.
    EXPECT_FALSE(model->flags(Top(0)) & Qt::ItemIsEditable);

    ASSERT_TRUE(WaitForRows(Top(1), 2));
    const QModelIndex aUnderRoot = Child(Top(1), "a");
    ASSERT_TRUE(aUnderRoot.isValid());
    EXPECT_NE(aUnderRoot, Top(0));
    EXPECT_EQ(model->filePath(aUnderRoot), model->filePath(Top(0)));
    EXPECT_EQ(aUnderRoot.parent(), Top(1));

    // A folder is found under the first top that holds it.
    const QModelIndex b = model->folderIndex(QString::fromStdString(dir.Path("a/b")));
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(b.parent(), Top(0));
    EXPECT_EQ(model->filePath(b).toStdString(), dir.Path("a/b"));
    const QModelIndex c = model->folderIndex(QString::fromStdString(dir.Path("c/")));
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(c.parent(), Top(1));
    EXPECT_FALSE(model->folderIndex(QString::fromStdString(dir.Path("missing"))).isValid());
    EXPECT_FALSE(model->folderIndex("/").isValid());
}

// A persistent index stays valid while rows are inserted and removed around it. A folder made on
// disk shows under both copies of "a", and its removal takes it from both.
TEST_F(FolderTreeModelTest, FoldersMadeAndRemovedOnDiskShowUnderBothTops) {
    ASSERT_TRUE(WaitForRows(Top(0), 1));
    ASSERT_TRUE(WaitForRows(Top(1), 2));
    const QPersistentModelIndex aUnderRoot = Child(Top(1), "a");
    ASSERT_TRUE(WaitForRows(aUnderRoot, 1));

    std::filesystem::create_directory(dir.Path("a/new"));
    EXPECT_TRUE(WaitForRows(Top(0), 2));
    EXPECT_TRUE(WaitForRows(aUnderRoot, 2));
    // Files are not folders and never show.
    std::ofstream(dir.Path("a/file.txt")) << "x";
    // Waits 300 ms so that a wrongly listed file would have had time to appear before the count is
    // checked.
    QTest::qWait(300);
    EXPECT_EQ(model->rowCount(Top(0)), 2);

    std::filesystem::remove(dir.Path("a/new"));
    EXPECT_TRUE(WaitForRows(Top(0), 1));
    EXPECT_TRUE(WaitForRows(aUnderRoot, 1));
    EXPECT_TRUE(aUnderRoot.isValid());
}

// setData on a folder row renames the folder on disk; on a top row it is refused and returns
// false.
TEST_F(FolderTreeModelTest, RenamingARowRenamesTheFolder) {
    ASSERT_TRUE(WaitForRows(Top(0), 1));
    const QModelIndex b = Child(Top(0), "b");
    ASSERT_TRUE(b.isValid());
    ASSERT_TRUE(model->flags(b) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->setData(b, "renamed"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("a/renamed")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("a/b")));
    EXPECT_FALSE(model->setData(Top(0), "x"));
}

} // namespace
} // namespace kavlo
