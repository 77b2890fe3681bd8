#pragma once
#include <QAbstractItemModel>
#include <QFileSystemModel>
#include <QPersistentModelIndex>
#include <QStringList>
#include <memory>
#include <vector>

namespace kavlo {

// A folders-only tree with several top-level folders (the chooser shows home and "/"). Each top
// folder is served by a file system model of its own, so a folder reachable from two tops (home
// lies under "/") is a different row in each and every source change maps to exactly one place.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Root {
        QString Path;
        QString Caption; // shown for the top row instead of the folder's name; empty: the name
    };
    explicit FolderTreeModel(const std::vector<Root>& roots, QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The folder of a row; empty for an invalid index.
    QString filePath(const QModelIndex& index) const;
    // The row of an existing folder: under the first top folder that holds it; invalid otherwise.
    QModelIndex folderIndex(const QString& path) const;
    // Whether `index` is one of the top rows.
    bool isRoot(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    class Source;
    struct Top {
        QString path;
        QString caption;
        Source* model;
        QPersistentModelIndex index;
    };

    QModelIndex toSource(const QModelIndex& proxy) const;
    QModelIndex fromSource(int root, const QModelIndex& source) const;
    // The proxy row of a source folder shown under top `root`, or invalid when it lies outside.
    QModelIndex mapParent(int root, const QModelIndex& sourceParent, bool* inside) const;
    void connectSource(int root);

    std::vector<Top> tops_;
    QModelIndexList layoutProxy_;
    std::vector<std::pair<int, QPersistentModelIndex>> layoutSource_;
    bool inserting_ = false;
    bool removing_ = false;
};

} // namespace kavlo
