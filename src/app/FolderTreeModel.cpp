/*
 * Joins several QFileSystemModel instances, one for each top folder, into a single tree model. A
 * top row has internal id 0 and its row equals the top's position. Every other row's id is the
 * source node pointer with the top's number or-ed into its low three bits, so toSource and
 * fromSource convert between the two without a lookup table. connectSource forwards each source's
 * insert, remove, data, layout and reset signals as this model's own, dropping changes that lie
 * outside the top folder. Every Qt override maps its index through toSource and asks the owning
 * source.
 */
#include "app/FolderTreeModel.h"

#include <QDir>
#include <QFileInfo>

namespace kavlo {

namespace {

// Source rows are told apart by their node address; its low bits (the nodes are heap objects,
// aligned to at least 8 bytes) carry the number of the top folder the row is shown under.
constexpr quintptr kRootBits = 7;

// Makes a relative path absolute against the current directory and removes ".", ".." and extra
// slashes, so paths can be compared as plain strings.
QString Clean(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Under "/" every absolute path qualifies. Otherwise a whole-component prefix is needed: "/home/a"
// is under "/home", but "/homework" is not.
bool IsUnder(const QString& path, const QString& root) {
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

// A file system model that lets the tree rebuild its indexes from (row, column, node).
class FolderTreeModel::Source : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;
    // createIndex is protected; this wrapper lets a node pointer decoded from a proxy id be turned
    // back into a source index.
    QModelIndex make(int row, int column, void* node) const { return createIndex(row, column, node); }
};

FolderTreeModel::FolderTreeModel(const std::vector<Root>& roots, QObject* parent)
    : QAbstractItemModel(parent) {
    for (const Root& r : roots) {
        // Three low bits hold top numbers 0..7, so at most 8 tops fit; any further roots are
        // ignored.
        if (tops_.size() > kRootBits)
            break;
        // Each source is created with this model as its parent, so Qt deletes it together with the
        // model; Top holds only a raw pointer.
        auto* model = new Source(this);
        model->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
        // Not read-only, so setData can rename folders through the source.
        model->setReadOnly(false);
        const QString path = Clean(r.Path);
        // The returned top index is kept persistent so that it follows the source's later row
        // moves.
        const QModelIndex top = model->setRootPath(path);
        tops_.push_back({path, r.Caption, model, QPersistentModelIndex(top)});
        connectSource(int(tops_.size()) - 1);
    }
}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::connectSource(int root) {
    Source* m = tops_[root].model;
    connect(m, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this, root](const QModelIndex& p, int f, int l) {
                bool inside = false;
                const QModelIndex parent = mapParent(root, p, &inside);
                if (!inside)
                    return;
                beginInsertRows(parent, f, l);
                inserting_ = true;
            });
    connect(m, &QAbstractItemModel::rowsInserted, this, [this] {
        // exchange reads and clears the flag in one step, so endInsertRows is sent only after a
        // matching beginInsertRows.
        if (std::exchange(inserting_, false))
            endInsertRows();
    });
    connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, root](const QModelIndex& p, int f, int l) {
                bool inside = false;
                const QModelIndex parent = mapParent(root, p, &inside);
                if (!inside)
                    return;
                beginRemoveRows(parent, f, l);
                removing_ = true;
            });
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (std::exchange(removing_, false))
            endRemoveRows();
    });
    connect(m, &QAbstractItemModel::dataChanged, this,
            [this, root](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
                // Only column 0 is shown, so changes that start in a later column are ignored.
                if (tl.column() > 0)
                    return;
                const QModelIndex first = fromSource(root, tl);
                const QModelIndex last = fromSource(root, br.sibling(br.row(), 0));
                // A single dataChanged signal must cover rows with one parent. A range whose two
                // ends map to different parents, or outside the tree, is not forwarded.
                if (first.isValid() && last.isValid() && first.parent() == last.parent())
                    emit dataChanged(first, last, roles);
            });
    // Each persistent proxy index is saved together with its place in a source. A top row is
    // stored as -1-row (top 0 as -1, top 2 as -3). Any other row is stored as its top number and a
    // persistent source index, which the source moves during the layout change.
    connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        emit layoutAboutToBeChanged();
        layoutProxy_ = persistentIndexList();
        layoutSource_.clear();
        for (const QModelIndex& p : layoutProxy_)
            layoutSource_.emplace_back(isRoot(p) ? -1 - p.row() : int(p.internalId() & kRootBits),
                                       QPersistentModelIndex(toSource(p)));
    });
    // Once the source has updated its persistent indexes, each proxy index is rebuilt from what
    // was saved and Qt's persistent indexes are switched over to the rebuilt ones.
    connect(m, &QAbstractItemModel::layoutChanged, this, [this] {
        QModelIndexList now;
        for (const auto& [root, source] : layoutSource_)
            now.push_back(root < 0 ? index(-1 - root, 0) : fromSource(root, source));
        changePersistentIndexList(layoutProxy_, now);
        layoutProxy_.clear();
        layoutSource_.clear();
        emit layoutChanged();
    });
    // A reset of any one source resets the whole tree.
    connect(m, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(m, &QAbstractItemModel::modelReset, this, [this, root] {
        // The old persistent top index does not survive a reset, so it is looked up again by path.
        tops_[root].index = QPersistentModelIndex(tops_[root].model->index(tops_[root].path));
        endResetModel();
    });
}

bool FolderTreeModel::isRoot(const QModelIndex& index) const {
    // Other rows carry a non-null node pointer, so an id of 0 is free to mark top rows; the model
    // check rejects indexes of other models.
    return index.isValid() && index.model() == this && index.internalId() == 0;
}

QModelIndex FolderTreeModel::toSource(const QModelIndex& proxy) const {
    if (!proxy.isValid())
        return {};
    // A top row past the end of tops_ maps to an invalid index.
    if (proxy.internalId() == 0)
        return proxy.row() < int(tops_.size()) ? QModelIndex(tops_[proxy.row()].index) : QModelIndex();
    const quintptr id = proxy.internalId();
    // Masks off the top number to get back the node pointer, then builds the index in that top's
    // source.
    return tops_[id & kRootBits].model->make(proxy.row(), proxy.column(),
                                             reinterpret_cast<void*>(id & ~kRootBits));
}

QModelIndex FolderTreeModel::fromSource(int root, const QModelIndex& source) const {
    if (!source.isValid() || source.column() != 0)
        return {};
    // The top folder itself becomes a top row, not a child row.
    if (tops_[root].index == source)
        return createIndex(root, 0, quintptr(0));
    // The low three bits of a node address are zero, so they can hold the top number: a node at
    // 0x…40 under top 1 gets the id 0x…41.
    return createIndex(source.row(), 0,
                       reinterpret_cast<quintptr>(source.internalPointer()) | quintptr(root));
}

QModelIndex FolderTreeModel::mapParent(int root, const QModelIndex& sourceParent, bool* inside) const {
    const QModelIndex top = tops_[root].index;
    // Walks up from the source parent; the change lies inside only when the top folder is that
    // parent or one of its ancestors.
    for (QModelIndex p = sourceParent; p.isValid(); p = p.parent()) {
        if (top == p) {
            *inside = true;
            // Column 0 is used because this model shows a single column.
            return fromSource(root, sourceParent.sibling(sourceParent.row(), 0));
        }
    }
    *inside = false;
    return {};
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < int(tops_.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // A top row's number is its row; any other row carries the number in its id.
    const int root = isRoot(parent) ? parent.row() : int(parent.internalId() & kRootBits);
    // The source builds the child index for this row, and fromSource then encodes its node and top
    // number.
    const QModelIndex source = tops_[root].model->index(row, 0, toSource(parent));
    return fromSource(root, source);
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || isRoot(child))
        return {};
    const int root = int(child.internalId() & kRootBits);
    return fromSource(root, toSource(child).parent());
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return int(tops_.size());
    if (parent.column() != 0)
        return 0;
    const QModelIndex source = toSource(parent);
    // An index that maps to nothing has no children.
    return source.isValid() ? source.model()->rowCount(source) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() && parent.column() != 0 ? 0 : 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return !tops_.empty();
    const QModelIndex source = toSource(parent);
    return source.isValid() && source.model()->hasChildren(source);
}

bool FolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const QModelIndex source = toSource(parent);
    return source.isValid() && source.model()->canFetchMore(source);
}

void FolderTreeModel::fetchMore(const QModelIndex& parent) {
    const QModelIndex source = toSource(parent);
    // source.model() returns a const pointer, but the model is one of the Sources this model
    // created as non-const objects.
    if (source.isValid())
        const_cast<QAbstractItemModel*>(source.model())->fetchMore(source);
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    // Only the display text of a top that has a caption is replaced; every other role and row
    // comes from the source.
    if (isRoot(index) && role == Qt::DisplayRole && !tops_[index.row()].caption.isEmpty())
        return tops_[index.row()].caption;
    const QModelIndex source = toSource(index);
    return source.isValid() ? source.data(role) : QVariant();
}

bool FolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Top rows cannot be renamed.
    if (isRoot(index))
        return false;
    const QModelIndex source = toSource(index);
    return source.isValid() && const_cast<QAbstractItemModel*>(source.model())->setData(source, value, role);
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    const QModelIndex source = toSource(index);
    if (!source.isValid())
        return Qt::NoItemFlags;
    // Drag and drop is turned off for every row.
    Qt::ItemFlags f = source.flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    // The top folders are places, not names to edit.
    if (isRoot(index))
        f &= ~Qt::ItemIsEditable;
    return f;
}

void FolderTreeModel::sort(int column, Qt::SortOrder order) {
    // Every source is sorted, and each one reports its own layout change through the forwarded
    // signals.
    for (Top& t : tops_)
        t.model->sort(column, order);
}

QString FolderTreeModel::filePath(const QModelIndex& index) const {
    const QModelIndex source = toSource(index);
    // filePath belongs to QFileSystemModel, so the model is cast; toSource only ever returns
    // indexes of the Source models.
    return source.isValid() ? static_cast<const QFileSystemModel*>(source.model())->filePath(source)
                            : QString();
}

QModelIndex FolderTreeModel::folderIndex(const QString& path) const {
    const QFileInfo info(path);
    // A file, or a path that does not exist, gives an invalid index.
    if (!info.isDir())
        return {};
    const QString clean = Clean(path);
    for (int root = 0; root < int(tops_.size()); ++root) {
        // Tops are tried in order, so with home listed before "/", a folder under home is found
        // under home.
        if (!IsUnder(clean, tops_[root].path))
            continue;
        // The source's index(path) finds the folder's row below the top, and fromSource turns it
        // into this model's index.
        return fromSource(root, tops_[root].model->index(clean));
    }
    return {};
}

} // namespace kavlo
