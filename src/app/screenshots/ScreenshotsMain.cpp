// kavlo-screenshots DIR: writes a PNG of every window of the program in every skin, so a person
// can look at them. Run by scripts/screenshots.sh under a real X server with
// a throw-away home; the scale comes from QT_SCALE_FACTOR.
#include "app/TfmDirectory.h"
#include "app/TfrmAbout.h"
#include "app/TfrmCover.h"
#include "app/TfrmMain.h"
#include "app/TfrmPreference.h"
#include "core/Paths.h"
#include "core/TGlobalObject.h"
#include "editing/widgets/TfrmCrop.h"
#include "editing/widgets/TfrmTrim.h"
#include "editing/widgets/TfrmWaterMark.h"
#include "fixtures/Fixtures.h"
#include "player/widgets/TPreviewPanel.h"
#include "probe/widgets/TfrmFileInfo.h"
#include "profiles/IUserMessages.h"
#include "profiles/widgets/TProfileListView.h"
#include "profiles/widgets/TProfilePicker.h"
#include "profiles/widgets/TfrmSettings.h"
#include "queue/widgets/TBatchController.h"
#include "queue/widgets/TFileListView.h"
#include "queue/widgets/TfrmProgress.h"
#include "ui/Artwork.h"
#include "ui/QtDispatcher.h"
#include "ui/Skins.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using namespace kavlo;

class TShots {
public:
    explicit TShots(const QString& dir) : dir_(dir) {}

    // Shows the widget, lets it lay out and paint, writes it and hides it again.
    void Take(QWidget* w, const QString& name) {
        w->show();
        Settle();
        Save(w->grab(), name);
        w->hide();
    }
    // Writes a window that is already showing.
    void TakeShown(QWidget* w, const QString& name) {
        Settle();
        Save(w->grab(), name);
    }
    // A part of a window that is showing: written as it is, left showing.
    void Grab(QWidget* w, const QString& name) {
        Settle();
        Save(w->grab(), name);
    }
    void TakeMenu(QMenu* menu, const QPoint& at, const QString& name) {
        menu->popup(at);
        Settle();
        Save(menu->grab(), name);
        menu->hide();
    }
    int Failures() const { return failures_; }

    static void Wait(int ms) {
        QTimer t;
        t.setSingleShot(true);
        t.start(ms);
        while (t.isActive())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
private:
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTimer t;
            t.setSingleShot(true);
            t.start(20);
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    void Save(const QPixmap& picture, const QString& name) {
        const QString path = dir_ + QLatin1Char('/') + name + QStringLiteral(".png");
        if (picture.save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
                ++failures_;
        }
    }
    QString dir_;
    int failures_ = 0;
};

// ---- The progress window in the middle of a real batch (the batch run's own section) ----
// Converts the generated sample movie with the window's batch controller, holds it with Pause a
// few seconds in so the live preview shows a converted frame, takes the picture, then cancels.
void ShootProgressMidBatch(TShots& shots, const std::string& settingsFile, IUserMessages& messages,
                           QWidget* owner, const QString& name) {
    QTemporaryDir work;
    const std::string movie = work.path().toStdString() + "/sample-movie.mov";
    if (!fixtures::MakeFixtureAt(fixtures::FixtureKind::SampleMovie, movie, 1, nullptr)) {
        return;
    }
    TFFmpegEngine engine;
    queue::TFileListView list(settingsFile, DefaultDataFile(kFormatFileName), messages);
    QSignalSpy added(&list, &queue::TFileListView::addFinished);
    list.AddFiles({QString::fromStdString(movie)});
    if (added.isEmpty() && !added.wait(60000))
        return;
    queue::TBatchController batch(engine, list, settingsFile, messages, owner);
    batch.SetNewsItems({{QStringLiteral("Kavlo 3.4 converts twice as fast on four cores."),
                         QStringLiteral("https://kavlo.example.org/news")}});
    QObject::connect(&batch, &queue::TBatchController::runningChanged, [&](bool on) {
        if (!on)
            return;
        auto bound = engine.OnProgress;
        engine.OnProgress = [bound, &batch](TCustomFFmpegEngine* sender, TProgressInfo* info) {
            bound(sender, info);
            if (info->CurrentDuration > 3000000 && !batch.Paused())
                batch.btnPauseClick();
        };
    });
    batch.btnStartClick();
    for (int i = 0; i < 600 && !batch.Paused() && batch.Running(); ++i)
        QTest::qWait(50);
    QTest::qWait(300); // a few preview timer ticks
    shots.TakeShown(batch.ProgressWindow(), name);
    batch.btnStopClick();
}

QString SkinFileName(int i) {
    return QString::fromLatin1(ui::SkinAt(i).name).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}


// A logo as people bring them: a PNG with a transparent background and a soft shadow.
QString MakeLogo(const QString& folder) {
    QImage logo(100, 38, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(QRectF(4, 4, 95, 33), 8, 8);
    p.setBrush(QColor(0x1E, 0x6F, 0xD9));
    p.drawRoundedRect(QRectF(1, 1, 94, 32), 8, 8);
    p.setPen(Qt::white);
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(20);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(1, 1, 94, 32), Qt::AlignCenter, QStringLiteral("Kavlo"));
    p.end();
    const QString path = folder + QStringLiteral("/logo.png");
    logo.save(path);
    return path;
}

// Every dialog once, in the skin the main window has now; each picture's name ends in the skin.
void ShootDialogs(TShots& shots, TfrmMain& main, TGlobalObject& global, IUserMessages& messages,
                  const QStringList& files, const QString& logo, const QString& skin) {
    const auto name = [&](const char* window) { return QString::fromLatin1(window) + QLatin1Char('-') + skin; };
    TfrmSettings settingsDialog(IniFile(global.FormatFile()), IniFile(global.SettingsFile()), messages, &main);
    settingsDialog.FormShow();
    shots.Take(&settingsDialog, name("settings"));
    main.show();
    {
        // Text and a PNG logo with a transparent background at 80 % opacity.
        TlvFilesRecord record = *main.FileList()->Record(0);
        record.WatermarkText = "Kavlo";
        record.TextHorizPercent = 5;
        record.TextVertPercent = 8;
        record.WatermarkImageFile = logo.toStdString();
        record.ImageHorizPercent = 62;
        record.ImageVertPercent = 70;
        record.ImageAlpha = 204;
        record.Brightness = 300;
        TfrmWaterMark watermark(record, messages, &main);
        watermark.show();
        TShots::Wait(1500);
        shots.Take(&watermark, name("watermark"));
    }
    {
        TlvFilesRecord trimmed = *main.FileList()->Record(1);
        trimmed.TrimStart = 500000;
        trimmed.TrimLength = 1000000;
        TfrmTrim trim(messages, &main);
        trim.Load(trimmed);
        trim.show();
        TShots::Wait(1200);
        shots.Take(&trim, name("trim"));
        TlvFilesRecord cropped = *main.FileList()->Record(3);
        cropped.CropUpView = 20;
        cropped.CropDownView = 24;
        cropped.CropLeftView = 30;
        cropped.CropRightView = 16;
        TfrmCrop crop(messages, &main);
        crop.Load(cropped);
        crop.show();
        TShots::Wait(1200);
        shots.Take(&crop, name("crop"));
    }
    TfrmFileInfo info(&main);
    info.LoadFile(files[0]);
    shots.Take(&info, name("file-information"));
    TfrmAbout about(&main);
    shots.Take(&about, name("about"));
    TfrmPreference preference(global.SettingsFile(), messages, &main);
    shots.Take(&preference, name("preference"));
    TfmDirectory chooser(messages, &main);
    shots.Take(&chooser, name("folder-chooser"));
    TfrmCover cover;
    shots.Take(&cover, name("splash"));
    ShootProgressMidBatch(shots, global.SettingsFile(), messages, &main, name("progress-mid-batch"));
}
// The picture dialogs made large: the picture grows with them.
void ShootLargeDialogs(TShots& shots, TfrmMain& main, IUserMessages& messages, const QString& logo) {
    const QSize large(1400, 900);
    {
        TlvFilesRecord record = *main.FileList()->Record(1);
        record.WatermarkImageFile = logo.toStdString();
        record.ImageHorizPercent = 62;
        record.ImageVertPercent = 70;
        TfrmWaterMark watermark(record, messages, &main);
        watermark.resize(large);
        watermark.show();
        TShots::Wait(1500);
        shots.Take(&watermark, QStringLiteral("watermark-large"));
    }
    TfrmTrim trim(messages, &main);
    trim.Load(*main.FileList()->Record(1));
    trim.resize(large);
    trim.show();
    TShots::Wait(1200);
    shots.Take(&trim, QStringLiteral("trim-large"));
    TlvFilesRecord cropped = *main.FileList()->Record(3);
    cropped.CropUpView = 20;
    cropped.CropDownView = 24;
    cropped.CropLeftView = 30;
    cropped.CropRightView = 16;
    TfrmCrop crop(messages, &main);
    crop.Load(cropped);
    crop.resize(large);
    crop.show();
    TShots::Wait(1200);
    shots.Take(&crop, QStringLiteral("crop-large"));
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "Usage: kavlo-screenshots DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        return 1;
    }
    ui::QtDispatcher dispatcher;
    SetDispatcher(&dispatcher);
    TGlobalObject global;
    global.InitDefaults();
    QApplication::setWindowIcon(ui::ArtIcon(QStringLiteral("kavlo")));
    TSilentMessages messages;
    TShots shots(dir);

    ui::ApplySkin(0);
    TfrmMain main(global.SettingsFile(), messages);
    for (int i = 0; i < ui::SkinCount(); ++i) {
        main.ChooseSkin(i);
        shots.Take(&main, QStringLiteral("main-%1").arg(SkinFileName(i)));
    }
    main.ChooseSkin(0);
    main.show();
    const QList<QAction*> menus = main.menuBar()->actions();
    for (QAction* a : menus) {
        if (!a->menu())
            continue;
        const QString name = a->text().remove(QLatin1Char('&')).toLower();
        shots.TakeMenu(a->menu(), main.mapToGlobal(main.menuBar()->actionGeometry(a).bottomLeft()),
                       QStringLiteral("menu-%1").arg(name));
    }
    shots.TakeMenu(main.PopupMenu(), main.mapToGlobal(QPoint(40, 120)), QStringLiteral("menu-popup"));
    main.ChooseSkin(3);
    shots.TakeMenu(main.PopupMenu(), main.mapToGlobal(QPoint(40, 120)), QStringLiteral("menu-popup-purple"));
    main.ChooseSkin(0);

    // The window as people use it: five files (one unchecked, one selected), the preview
    // playing, the pick list open with one category collapsed among expanded ones.
    QTemporaryDir media;
    const fixtures::FixtureKind kinds[] = {fixtures::FixtureKind::MovH264Aac, fixtures::FixtureKind::MovNoiseMotion,
                                           fixtures::FixtureKind::MovPortrait, fixtures::FixtureKind::MovWide21x9,
                                           fixtures::FixtureKind::Mp3WithCover};
    QStringList files;
    for (fixtures::FixtureKind kind : kinds)
        files << QString::fromStdString(fixtures::MakeFixture(kind, media.path().toStdString()));
    main.show();
    main.AddFiles(files);
    for (int i = 0; i < 200 && main.FileList()->Count() < files.size(); ++i)
        TShots::Wait(50);
    queue::TFileListView* list = main.FileList();
    list->setCurrentIndex(list->model()->index(2, 0));
    list->UncheckSelected();
    list->setCurrentIndex(list->model()->index(1, 0));
    main.Preview()->PlayFile(files[1]);
    TShots::Wait(800);
    main.Preview()->Pause();
    for (int i = 0; i < ui::SkinCount(); i += 3) {
        main.ChooseSkin(i);
        shots.Take(&main, QStringLiteral("main-files-%1").arg(SkinFileName(i)));
    }
    main.ChooseSkin(0);
    main.show();
    // A sound-only file: the panel shows the sound instead of a picture.
    main.Preview()->PlayFile(files[4]);
    TShots::Wait(1000);
    shots.Grab(main.Preview(), QStringLiteral("preview-sound-only"));
    main.Preview()->PlayFile(files[1]);
    TShots::Wait(800);
    main.Preview()->Pause();
    shots.Grab(main.Preview(), QStringLiteral("preview-playing"));
    // The picture the user's guide shows: a smooth clip, which keeps the PNG small.
    list->setCurrentIndex(list->model()->index(0, 0));
    main.Preview()->PlayFile(files[0]);
    TShots::Wait(1200);
    main.Preview()->Pause();
    shots.Take(&main, QStringLiteral("main-guide"));
    main.show();
    // As large as the screen: the list and the picture take the room, the rest keeps its size.
    // (A bare X server has no window manager to maximise with, so the frame is set instead.)
    const QRect before = main.geometry();
    main.setGeometry(main.screen()->availableGeometry());
    list->setCurrentIndex(list->model()->index(1, 0));
    main.Preview()->PlayFile(files[1]);
    TShots::Wait(1200);
    main.Preview()->Pause();
    shots.TakeShown(&main, QStringLiteral("main-maximised"));
    main.Preview()->Stop();
    main.setGeometry(before);
    profiles::TProfilePicker* picker = main.ProfilePicker();
    picker->ShowList();
    TProfileCatalogue& catalogue = picker->Catalogue();
    // Expand the first three categories, then collapse the second again.
    for (int category = 2; category >= 0; --category)
        for (int row = 0; row < catalogue.RowCount(); ++row)
            if (catalogue.Rows()[static_cast<size_t>(row)].Info.IsCategory &&
                catalogue.Rows()[static_cast<size_t>(row)].Info.Code == category) {
                catalogue.Expand(row);
                break;
            }
    for (int row = 0; row < catalogue.RowCount(); ++row)
        if (catalogue.Rows()[static_cast<size_t>(row)].Info.IsCategory &&
            catalogue.Rows()[static_cast<size_t>(row)].Info.Code == 1) {
            catalogue.Collapse(row);
            break;
        }
    picker->List()->Refresh();
    picker->ShowList(true);
    shots.Take(&main, QStringLiteral("main-pick-list"));
    picker->HideList();
    main.Preview()->Stop();

    const QString logo = MakeLogo(media.path());
    for (int i = 0; i < ui::SkinCount(); ++i) {
        main.ChooseSkin(i);
        ShootDialogs(shots, main, global, messages, files, logo, SkinFileName(i));
    }
    main.ChooseSkin(0);
    ShootLargeDialogs(shots, main, messages, logo);
    main.hide();
    SetDispatcher(nullptr);
    return shots.Failures() == 0 ? 0 : 1;
}
