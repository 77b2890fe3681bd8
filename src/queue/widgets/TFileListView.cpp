/*
 * Shows the conversion list as a tree view over a TFileListModel, adds files through a worker
 * thread and paints each row itself. An add runs from AddFromDialog, AddDroppedPaths or dropEvent
 * into AddFiles. AddFiles drops empty, refused and already queued paths, opens a session with
 * PrepareSession when nothing is pending, and enqueues the rest. Each report reaches OnProbed,
 * which appends a row or records a failure; when pending_ reaches zero, FinishAdd reports the
 * failures and emits addFinished. Column widths come from MeasureColumns and FitColumns, and
 * fitting stops once the user drags a column.
 */
#include "queue/widgets/TFileListView.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "core/IniFile.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "engine/TFFmpegEngine.h"
#include "probe/MediaExtensions.h"
#include "profiles/JobOptionBuilder.h"
#include "profiles/ProfileNames.h"
#include "queue/widgets/TFileAddWorker.h"
#include "queue/widgets/TFileListModel.h"

namespace kavlo::queue {

namespace {

// An add shorter than this never shows the progress dialog.
constexpr int kProgressDelayMs = 500;
// The Add report names at most this many files, then how many more there are.
constexpr int kReportLines = 20;
// The check box square and where it sits in the first cell.
constexpr int kCheckSize = 13;
constexpr int kCheckLeft = 4;

// The colour constants are BgrColor values; RgbOfBgr turns each one into the value QColor::fromRgb
// reads.
QColor ColourOf(BgrColor c) {
    return QColor::fromRgb(RgbOfBgr(c));
}

// Each QString passed to the list, the settings or the messages goes through here as UTF-8 bytes;
// the way back is QString::fromStdString, which reads UTF-8.
std::string ToUtf8(const QString& s) {
    return s.toUtf8().toStdString();
}

// This is the default for openDialog_, which AddFromDialog calls with these same four arguments.
QStringList OpenFilesDialog(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filters) {
    // The details are hidden so each filter shows its caption alone; the patterns follow it.
    return QFileDialog::getOpenFileNames(parent, caption, folder, filters, nullptr,
                                         QFileDialog::HideNameFilterDetails);
}

} // namespace

TFileListView::TFileListView(const std::string& settingsFile, const std::string& formatFile,
                             IUserMessages& messages, QWidget* parent)
    : QTreeView(parent), settingsFile_(settingsFile), formatFile_(formatFile), messages_(messages),
      model_(new TFileListModel(this)), worker_(new TFileAddWorker(this)), openDialog_(OpenFilesDialog),
      mediaExtensions_(MediaFileExtensions()) {
    setObjectName(QStringLiteral("lvFiles"));
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // No cell is edited in place: checks change through mousePressEvent and the Space key.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    // Drops are taken and nothing is dragged out; dropEvent turns a drop into an add.
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on a caption goes to SortByColumn; the indicator stays hidden until the first sort.
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setSortIndicatorShown(false);
    // Rows come one by one while files are added: the widths follow them a few times a second,
    // not at every row.
    fitTimer_.setSingleShot(true);
    // Because the timer is only started when idle, a burst of rows refits at most once per 100 ms.
    // For example, 300 rows over 3 s give about 30 fits.
    fitTimer_.setInterval(100);
    connect(&fitTimer_, &QTimer::timeout, this, [this] {
        if (!columnsSizedByUser_)
            FitColumns();
    });
    // Every change to the rows marks the measures stale through ScheduleFit.
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TFileListView::ScheduleFit);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TFileListView::ScheduleFit);
    connect(model_, &QAbstractItemModel::modelReset, this, &TFileListView::ScheduleFit);
    // This runs before the first show at whatever viewport width exists; showEvent fits again at
    // the real size.
    FitColumns();
    // Programmatic resizes also fire this signal. fitting_ hides FitColumns' own calls, and
    // columnsFitted_ hides those made before the first show, so only later drags count. Nothing
    // here clears columnsSizedByUser_ again.
    connect(header(), &QHeaderView::sectionResized, this, [this] {
        if (!fitting_ && columnsFitted_)
            columnsSizedByUser_ = true;
    });
    connect(header(), &QHeaderView::sectionClicked, this, &TFileListView::SortByColumn);

    // Queued, so OnProbed runs on the view's thread from its event loop, whatever thread emits the
    // signal.
    connect(worker_, &TFileAddWorker::probed, this, &TFileListView::OnProbed, Qt::QueuedConnection);
    // selectionModel() exists only after setModel, so this connection must follow it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionCountChanged(static_cast<int>(SelectedRows().size())); });
    connect(model_, &TFileListModel::checkStateChanged, this,
            [this] { emit checkedCountChanged(static_cast<int>(CheckedRows().size())); });
}

TFileListView::~TFileListView() {
    // The worker's thread must be gone before the list it reports to; what it still reports
    // while it stops is dropped.
    closing_ = true;
    // Once the view is disconnected, closing_ makes OnProbed return at once for any report that
    // still reaches it.
    disconnect(worker_, nullptr, this, nullptr);
    delete worker_;
    worker_ = nullptr;
}

void TFileListView::MeasureColumns() {
    // What each column needs to show its caption and its widest cell whole, at this font, scale
    // and skin. The source is measured twice: by file name, which the list is read by, and by
    // full path, which it shows when there is room.
    const QFontMetrics metrics(font());
    // Matches ShownSource: 4 px to the box, 13 px of box, 3 px before the text and 3 px after, 23
    // px in all.
    const int sourceGap = kCheckLeft + kCheckSize + 3 + 3;
    constexpr int kCellGap = 6;
    for (int c = 0; c < kFileColumnCount; ++c) {
        // need_ holds the caption and the cells, while cellsNeed_ holds the cells alone. Column 0
        // keeps only the four-digit floor in cellsNeed_, because the row loop starts at column 1.
        need_[static_cast<size_t>(c)] = header()->sectionSizeHint(c);
        // A short column's cells alone, never narrower than a few digits.
        cellsNeed_[static_cast<size_t>(c)] = metrics.horizontalAdvance(QStringLiteral("0000")) + kCellGap;
    }
    sourcePathNeed_ = need_[0];
    for (int r = 0; r < Count(); ++r) {
        // The row index stays below Count(), so Record never gives nullptr here.
        const TlvFilesRecord& record = *model_->List().Record(r);
        const QString path = QString::fromStdString(record.SourceFile);
        sourcePathNeed_ = std::max(sourcePathNeed_, metrics.horizontalAdvance(path) + sourceGap);
        // For example, a file name 120 px wide makes need_[0] at least 143.
        need_[0] = std::max(need_[0], metrics.horizontalAdvance(QFileInfo(path).fileName()) + sourceGap);
        for (int c = 1; c < kFileColumnCount; ++c) {
            const QString text = QString::fromStdString(model_->List().CellText(r, static_cast<TFileColumn>(c)));
            const int width = metrics.horizontalAdvance(text) + kCellGap;
            need_[static_cast<size_t>(c)] = std::max(need_[static_cast<size_t>(c)], width);
            cellsNeed_[static_cast<size_t>(c)] = std::max(cellsNeed_[static_cast<size_t>(c)], width);
        }
    }
    // Keeps the path width at least the name width, even where the caption hint raised need_[0]
    // above every path.
    sourcePathNeed_ = std::max(sourcePathNeed_, need_[0]);
    measured_ = true;
}

void TFileListView::FitColumns() {
    // Measures are remade only after ScheduleFit or FinishAdd cleared measured_, so resizes reuse
    // them.
    if (!measured_)
        MeasureColumns();
    // Set so that the setColumnWidth calls below are not taken as user drags by the sectionResized
    // handler.
    fitting_ = true;
    // The lengths and the progress are short: they get what they need and no more. Where the
    // names would be cut they give way down to their cells, their captions shortened (the
    // caption is the header's tip).
    const int destination = static_cast<int>(TFileColumn::Destination);
    // The three short columns must be listed in the same order here and in the loop below, because
    // k walks shortWidths in that order.
    std::vector<TShortColumn> shorts;
    for (const TFileColumn c : {TFileColumn::Length, TFileColumn::TrimmedLength, TFileColumn::Progress})
        shorts.push_back({need_[static_cast<size_t>(c)], cellsNeed_[static_cast<size_t>(c)]});
    const std::vector<int> shortWidths =
        ShortColumnWidths(shorts, viewport()->width() - need_[0] - need_[static_cast<size_t>(destination)]);
    int shortColumns = 0;
    int k = 0;
    for (const TFileColumn c : {TFileColumn::Length, TFileColumn::TrimmedLength, TFileColumn::Progress}) {
        setColumnWidth(static_cast<int>(c), shortWidths[static_cast<size_t>(k)]);
        shortColumns += shortWidths[static_cast<size_t>(k++)];
    }
    // The two name columns then split whatever width the short columns did not take.
    const TNameColumnShare share = ShareNameColumns(viewport()->width() - shortColumns, need_[0], sourcePathNeed_,
                                               need_[static_cast<size_t>(destination)]);
    setColumnWidth(0, share.Source);
    setColumnWidth(destination, share.Destination);
    fitting_ = false;
}

void TFileListView::ScheduleFit() {
    // Marked stale even when no fit is scheduled, so the next resize or FinishAdd measures again.
    measured_ = false;
    if (columnsFitted_ && !columnsSizedByUser_ && !fitTimer_.isActive())
        fitTimer_.start();
}

void TFileListView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    // A larger window gives the source column the room, until the user sets the widths.
    if (columnsFitted_ && !columnsSizedByUser_)
        FitColumns();
}

// While pinned, header clicks are off and SortByColumn, RemoveSelected and ClearAll return early;
// checks and progress still change.
void TFileListView::SetRowsPinned(bool pinned) {
    rowsPinned_ = pinned;
    header()->setSectionsClickable(!pinned);
}

void TFileListView::SortByColumn(int column) {
    if (rowsPinned_ || column < 0 || column >= kFileColumnCount)
        return;
    // A second click on the ascending column turns it descending; any other click sorts ascending.
    // Clicking column 2 three times gives ascending, descending, then ascending.
    sortOrder_ = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                             : Qt::AscendingOrder;
    sortColumn_ = column;
    model_->sort(column, sortOrder_);
    header()->setSortIndicator(column, sortOrder_);
    header()->setSortIndicatorShown(true);
    // The current row may have moved in the sort, so the view scrolls back to it.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

// Shows the whole path when it fits the text area. Otherwise it shows the file name alone, elided
// in the middle, and an empty string for a row outside the list.
QString TFileListView::ShownSource(int row) const {
    const TlvFilesRecord* record = model_->List().Record(row);
    if (!record)
        return {};
    const QString path = QString::fromStdString(record->SourceFile);
    // The cell's text area: the column less the check box and the gaps drawRow leaves.
    const int width = columnWidth(0) - (kCheckLeft + kCheckSize + 3) - 3;
    const QFontMetrics metrics(font());
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // For example, with 300 px of room and a 420 px path, only the name is drawn, cut in the
    // middle if even that is wider.
    return metrics.elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, width);
}

void TFileListView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    // The first show fits at the real viewport width. Setting columnsFitted_ here also turns on
    // the timer and resize fits and lets drags be recorded.
    if (!columnsFitted_) {
        columnsFitted_ = true;
        FitColumns();
    }
}

int TFileListView::Count() const {
    return model_->List().Count();
}

const TFileList& TFileListView::List() const {
    return model_->List();
}

TlvFilesRecord* TFileListView::Record(int row) {
    return model_->Record(row);
}

std::vector<int> TFileListView::CheckedRows() const {
    return model_->List().CheckedRows();
}

// Each pointer comes from the model's Record for a row CheckedRows returned.
std::vector<TlvFilesRecord*> TFileListView::CheckedRecords() {
    std::vector<TlvFilesRecord*> out;
    for (int r : CheckedRows())
        out.push_back(model_->Record(r));
    return out;
}

// selectedRows gives one index per fully selected row in selection order. Sorting makes
// rows.front() the topmost row and gives RemoveRows an ascending list.
std::vector<int> TFileListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TFileListView::CurrentRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

// Any row is accepted: a row outside the list reads as having no picture.
bool TFileListView::HasPicture(int row) const {
    return row >= 0 && row < Count() && model_->List().Row(row).HasPicture;
}

TListMenuState TFileListView::MenuState() const {
    return ListMenuState(Count(), static_cast<int>(SelectedRows().size()));
}

void TFileListView::SetRowProgress(int row, const QString& text, TRowState state, const QString& reason) {
    model_->SetProgress(row, ToUtf8(text), state, ToUtf8(reason));
}

void TFileListView::RecordChanged(int row) {
    model_->RecordChanged(row);
    ScheduleFit();
}

// Builds the ";;"-separated list QFileDialog takes. The first filter covers every media extension,
// so {"mp4","mkv"} gives "(*.mp4 *.mkv)"; fixed QuickTime and all-files entries follow.
QString TFileListView::AddDialogFilters(const std::vector<std::string>& mediaExtensions) {
    QStringList patterns;
    for (const std::string& e : mediaExtensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(e);
    return tr("All media files") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(");;") +
           tr("Quick Time files (*.mov,*.qt)") + QStringLiteral(" (*.mov *.qt);;") + tr("All files") +
           QStringLiteral(" (*)");
}

// ---- adding ----

bool TFileListView::PrepareSession() {
    // The libraries are loaded before any file is queued, so a failed load stops the whole add
    // with one warning and opens no session.
    TFFmpegEngine engine;
    if (!engine.LoadAVLib(ProgramFolder() + "LibAV")) {
        messages_.MessageBox(engine.LastErrMsg(), ToUtf8(tr("Warning")), TMsgButtons::mbOK,
                             TMsgIcon::miWarning);
        return false;
    }
    // Read once per session: the extension, zoom mode and output folder below apply to every file
    // added until FinishAdd.
    IniFile settings(settingsFile_);
    const IniFile format(formatFile_);
    const int code =
        settings.ReadInteger(settings::kSection, settings::kFormatCode, settings::kFormatCodeDefault);
    const std::string section = FormatSectionName(code);
    // Clears the counters and failures left from any earlier session.
    session_ = TAddSession{};
    // The format's extension gets a leading dot, e.g. the default "mp4" becomes ".mp4".
    session_.Extension = "." + format.ReadString(section, "FileExt", "mp4");
    session_.ZoomMode = settings.ReadString(section, settings::kParaZoom, "lbox");
    session_.OutputDir = ChooseOutputFolder(settings, messages_);
    sessionOpen_ = true;
    return true;
}

void TFileListView::AddFiles(const QStringList& paths) {
    // Each path with its place among the picked ones (the record's BatchIndex).
    std::vector<std::pair<std::string, int>> accepted;
    for (int i = 0; i < paths.size(); ++i) {
        if (paths[i].isEmpty())
            continue;
        // Paths are made absolute so that two routes to one file meet the same queued_ entry and
        // the same list check.
        const std::string path = ToUtf8(QFileInfo(paths[i]).absoluteFilePath());
        if (model_->List().CheckCandidate(path) != TAddCheck::Accept || queued_.count(path))
            continue;
        queued_.insert(path);
        // i counts every picked path, skipped ones included, so {a, "", b} gives a 0 and b 2.
        accepted.emplace_back(path, i);
    }
    if (accepted.empty())
        return;
    // An add made while another is pending joins that session, with its counters, folder and
    // extension.
    if (pending_ == 0 && !PrepareSession()) {
        // Without a session nothing is enqueued, so the paths are released for a later try.
        for (const auto& a : accepted)
            queued_.erase(a.first);
        return;
    }
    for (const auto& [path, index] : accepted) {
        ++pending_;
        ++session_.Total;
        worker_->Enqueue(path, index);
    }
    // Called on every add, so the dialog's maximum grows when more files join a running session.
    ShowProgress();
}

void TFileListView::AddDroppedPaths(const QStringList& paths) {
    std::vector<std::string> in;
    for (const QString& p : paths)
        in.push_back(ToUtf8(p));
    QStringList files;
    // Dropped items pass through ExpandDroppedPaths with the media extensions, then face the same
    // checks as picked files.
    for (const std::string& f : ExpandDroppedPaths(in, mediaExtensions_))
        files << QString::fromStdString(f);
    AddFiles(files);
}

void TFileListView::AddFromDialog() {
    IniFile settings(settingsFile_);
    // The dialog opens in the last folder saved, or in the home folder the first time.
    const QString folder = QString::fromStdString(
        settings.ReadString(settings::kSection, settings::kAddFolder, ToUtf8(QDir::homePath())));
    const QStringList picked = openDialog_(this, tr("Add"), folder, AddDialogFilters(mediaExtensions_));
    if (picked.isEmpty())
        return;
    // Remembers the folder of the first picked file; a cancelled dialog returns an empty list and
    // writes nothing.
    settings.WriteString(settings::kSection, settings::kAddFolder,
                         ToUtf8(QFileInfo(picked.front()).absolutePath()));
    AddFiles(picked);
}

void TFileListView::ShowProgress() {
    // Created once and reused by later sessions.
    if (!progress_) {
        progress_ = new QProgressDialog(tr("Adding files..."), tr("Cancel"), 0, 1, this);
        progress_->setWindowTitle(tr("Add"));
        progress_->setWindowModality(Qt::WindowModal);
        // The dialog appears only if the add looks like it will take longer than this.
        progress_->setMinimumDuration(kProgressDelayMs);
        // With auto reset and auto close off, reaching the maximum does not hide the dialog;
        // FinishAdd does that.
        progress_->setAutoReset(false);
        progress_->setAutoClose(false);
        connect(progress_, &QProgressDialog::canceled, this, &TFileListView::CancelAdd);
    }
    progress_->setMaximum(session_.Total);
    progress_->setValue(session_.Done);
}

void TFileListView::OnProbed(const QString& path, int tag, bool ok, qint64 durationUs, qint64 claimedUs,
                             const QString& error, bool hasPicture, const QString& warning) {
    if (closing_)
        return;
    const std::string p = ToUtf8(path);
    queued_.erase(p);
    // Every report counts as done, whether it succeeded or failed.
    --pending_;
    ++session_.Done;
    // A file that reached the list by another way meanwhile is passed over quietly: it is counted
    // done but neither added nor reported as failed.
    if (ok && !model_->List().Contains(p)) {
        const std::string dest = FirstFreeOutputName(session_.OutputDir, p, session_.Extension);
        const int row = model_->Append(NewFileRecord(p, dest, durationUs, session_.ZoomMode, tag), hasPicture, durationUs,
                                       claimedUs);
        // A part left out is said on the row, where the user looks for the file.
        if (!warning.isEmpty())
            model_->SetProgress(row, ToUtf8(tr("Warning")), TRowState::Idle, ToUtf8(warning));
        ++session_.Added;
        // Only when nothing is selected, and then it picks row 0, not the row just added.
        if (selectionModel()->selectedRows().isEmpty()) {
            const QModelIndex first = model_->index(0, 0);
            selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
            scrollTo(first);
        }
        // A new row goes at the end, so the list is no longer in the order shown.
        sortColumn_ = -1;
        header()->setSortIndicatorShown(false);
        EmitCounts();
    } else if (!ok) {
        session_.Failures.push_back(FileFailureLine(p, ToUtf8(error)));
    }
    // Last, because a modal progress dialog turns the event loop in setValue and the next
    // file's report may be handled inside it.
    if (pending_ <= 0)
        FinishAdd();
    else if (progress_)
        progress_->setValue(session_.Done);
}

void TFileListView::FinishAdd() {
    // Guards against a second call, such as a late report arriving after CancelAdd has already
    // finished the session.
    if (!sessionOpen_)
        return;
    sessionOpen_ = false;
    pending_ = 0;
    if (progress_) {
        progress_->reset();
        progress_->hide();
    }
    const int failed = static_cast<int>(session_.Failures.size());
    if (failed > 0) {
        QString text = failed == 1 ? tr("This file could not be added:")
                                   : tr("These %1 files could not be added:").arg(failed);
        text += QStringLiteral("\n");
        // At most kReportLines names are listed. For example, 23 failures list 20 names and end
        // with "... and 3 more."
        for (int i = 0; i < std::min(failed, kReportLines); ++i)
            text += QStringLiteral("\n") + QString::fromStdString(session_.Failures[static_cast<size_t>(i)]);
        if (failed > kReportLines)
            text += QStringLiteral("\n") + tr("... and %1 more.").arg(failed - kReportLines);
        messages_.MessageBox(ToUtf8(text), ToUtf8(tr("Warning")), TMsgButtons::mbOK, TMsgIcon::miWarning);
    }
    // The widths follow the rows now, not a moment later.
    fitTimer_.stop();
    measured_ = false;
    if (columnsFitted_ && !columnsSizedByUser_)
        FitColumns();
    // The result is taken before the counters are zeroed; failed was taken above, before the
    // failures were cleared.
    const int added = session_.Added;
    session_.Failures.clear();
    session_.Added = session_.Total = session_.Done = 0;
    emit addFinished(added, failed);
}

void TFileListView::CancelAdd() {
    if (pending_ <= 0)
        return;
    // The worker returns how many queued files it dropped; those never report, so pending_ and
    // Total shrink by that count.
    const int dropped = worker_->Cancel();
    pending_ -= dropped;
    session_.Total -= dropped;
    // The one being opened may still arrive; it is checked against the rows then.
    queued_.clear();
    // With 10 queued, 3 done and 6 dropped, one file stays pending, and its report calls
    // FinishAdd.
    if (pending_ <= 0)
        FinishAdd();
}

// ---- commands ----

void TFileListView::EmitCounts() {
    emit countChanged(Count());
    emit checkedCountChanged(static_cast<int>(CheckedRows().size()));
}

void TFileListView::RemoveSelected() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty() || rowsPinned_)
        return;
    // The model picks the row to select next; -1 means the list is now empty and nothing is
    // selected.
    const int select = model_->RemoveRows(rows);
    if (select >= 0)
        selectionModel()->setCurrentIndex(model_->index(select, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EmitCounts();
    // Sent after the removal because the selection now covers other rows or none.
    emit selectionCountChanged(static_cast<int>(SelectedRows().size()));
}

void TFileListView::ClearAll() {
    if (rowsPinned_)
        return;
    // Drops the files still waiting in the worker's queue before the rows go.
    CancelAdd();
    model_->Clear();
    EmitCounts();
    emit selectionCountChanged(0);
}

void TFileListView::CheckAll() {
    // These changes reach the counters through the model's checkStateChanged signal, which the
    // constructor forwards as checkedCountChanged.
    model_->CheckAll();
}

void TFileListView::UncheckAll() {
    model_->UncheckAll();
}

void TFileListView::ReverseCheck() {
    model_->ReverseCheck();
}

void TFileListView::CheckSelected() {
    model_->SetChecked(SelectedRows(), true);
}

void TFileListView::UncheckSelected() {
    model_->SetChecked(SelectedRows(), false);
}

void TFileListView::ToggleSelectedChecks() {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    // Several rows follow the current one, so one key press leaves them all alike.
    const int lead =
        CurrentRow() >= 0 && std::count(rows.begin(), rows.end(), CurrentRow()) ? CurrentRow() : rows.front();
    model_->SetChecked(rows, !model_->List().Row(lead).Checked);
}

// ---- keyboard, mouse, drops ----

void TFileListView::keyPressEvent(QKeyEvent* event) {
    // Only a bare Delete or Space is taken here; with any modifier the key goes to QTreeView.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        RemoveSelected();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        ToggleSelectedChecks();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

QRect TFileListView::CheckBoxRect(const QRect& cell) const {
    // The box is placed 4 px from the cell's left and centred vertically. A cell at top 40 with
    // height 21 puts the box at y 44.
    return QRect(cell.left() + kCheckLeft, cell.top() + (cell.height() - kCheckSize) / 2, kCheckSize,
                 kCheckSize);
}

void TFileListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        const QModelIndex first = model_->index(index.row(), 0);
        // The hit area is the box grown by 2 px on each side, 17 px square, tested against the
        // row's first cell.
        if (CheckBoxRect(visualRect(first)).adjusted(-2, -2, 2, 2).contains(event->position().toPoint()))
            model_->SetChecked({index.row()}, !model_->List().Row(index.row()).Checked);
    }
    // Always passed on, so a press on the box also selects the row.
    QTreeView::mousePressEvent(event);
}

QStringList TFileListView::DroppedPaths(const QMimeData* mime) {
    QStringList paths;
    // A null mime or one without URLs gives an empty list, and only local-file URLs count.
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    return paths;
}

void TFileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileListView::dragMoveEvent(QDragMoveEvent* event) {
    // Gives the same answer at every move, so whether a drop is allowed does not depend on the row
    // under the cursor.
    if (!DroppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFileListView::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    AddDroppedPaths(paths);
}

void TFileListView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    // drawRow picks its selection fill and frame by hasFocus(), so a focus change repaints every
    // visible row.
    viewport()->update();
}

void TFileListView::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

// ---- drawing ----

void TFileListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const int row = index.row();
    const TFileListRow& data = model_->List().Row(row);
    const bool selected = selectionModel()->isRowSelected(row, QModelIndex());
    const bool focused = hasFocus();
    // Reaches at least the viewport's right edge, so the fill and frame span the row even when the
    // columns are narrower.
    const int width = std::max(header()->length() - header()->offset(), viewport()->width());
    const QRect rowRect(0, option.rect.top(), width, option.rect.height());

    painter->save();
    // Even rows take Base and odd rows AlternateBase, unless the row is selected.
    QColor fill = row % 2 ? palette().color(QPalette::AlternateBase) : palette().color(QPalette::Base);
    if (selected)
        fill = ColourOf(focused ? kRowSelectedFocused : kRowSelectedUnfocused);
    painter->fillRect(rowRect, fill);

    const QColor text = palette().color(QPalette::Text);
    for (int c = 0; c < kFileColumnCount; ++c) {
        if (header()->isSectionHidden(c))
            continue;
        QRect cell(header()->sectionViewportPosition(c), rowRect.top(), header()->sectionSize(c),
                   rowRect.height());
        if (c == 0) {
            const QRect box = CheckBoxRect(cell);
            painter->setRenderHint(QPainter::Antialiasing, false);
            // The 2 px pen is drawn on the box inset by 1 px, so the stroke stays within the 13 px
            // square.
            painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter->setBrush(Qt::white);
            painter->drawRect(box.adjusted(1, 1, -1, -1));
            if (data.Checked) {
                painter->setRenderHint(QPainter::Antialiasing, true);
                const QPointF o = box.topLeft();
                // The tick points are box coordinates: a short stroke down to (5.5, 8.5), then up
                // to (10, 4).
                const QPointF tick[] = {o + QPointF(3, 6), o + QPointF(5.5, 8.5), o + QPointF(7, 7),
                                        o + QPointF(10, 4)};
                painter->drawPolyline(tick, 4);
            }
            // Text begins 3 px past the box, matching the gap ShownSource subtracts.
            cell.setLeft(box.right() + 1 + 3);
        } else {
            cell.adjust(3, 0, -3, 0);
        }
        const auto column = static_cast<TFileColumn>(c);
        QColor pen = text;
        // Only the Progress cell changes colour, with its own pen for Failed and for Done.
        if (column == TFileColumn::Progress && data.State == TRowState::Failed)
            pen = QColor(0xB0, 0x10, 0x10);
        else if (column == TFileColumn::Progress && data.State == TRowState::Done)
            pen = QColor(0x10, 0x70, 0x20);
        painter->setPen(pen);
        // The source is read by its file name: a path cut anywhere shows mostly the folder every
        // row shares.
        const QString s = column == TFileColumn::Source
                              ? ShownSource(row)
                              : model_->data(model_->index(row, c), Qt::DisplayRole).toString();
        // The source text from ShownSource already fits its area; the other cells are cut at the
        // right.
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(s, Qt::ElideRight, cell.width()));
    }
    if (selected) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(ColourOf(focused ? kRowFrameFocused : kRowFrameUnfocused));
        painter->setBrush(Qt::NoBrush);
        // The frame is drawn last, over the cells, and inset by 1 px so that its right and bottom
        // edges stay inside the row.
        painter->drawRect(rowRect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

} // namespace kavlo::queue
