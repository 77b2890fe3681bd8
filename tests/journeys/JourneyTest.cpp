// The program as a person uses it: the real main window in a private home, files dropped on it,
// the profile picked by typing, the editing dialogs worked with keys and clicks, a real batch in
// the progress window, and the choices still there after a restart. The written files are
// checked with the program's probe and by decoding their pictures.
#include "JourneySupport.h"

#include "app/AppStartup.h"
#include "app/TKavloApplication.h"
#include "app/TfmDirectory.h"
#include "app/TfrmMain.h"
#include "app/TfrmPreference.h"
#include "core/Dispatcher.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/TGlobalObject.h"
#include "editing/widgets/TTrimSlider.h"
#include "editing/widgets/TfrmCrop.h"
#include "editing/widgets/TfrmTrim.h"
#include "editing/widgets/TfrmWaterMark.h"
#include "fixtures/Fixtures.h"
#include "player/widgets/TPreviewPanel.h"
#include "player/widgets/TVideoSurfaceWidget.h"
#include "probe/TAVProbe.h"
#include "profiles/widgets/TProfileListView.h"
#include "profiles/widgets/TProfilePicker.h"
#include "queue/widgets/DesktopSignals.h"
#include "queue/widgets/ShutDown.h"
#include "queue/widgets/TBatchController.h"
#include "queue/widgets/TFileListView.h"
#include "queue/widgets/TfrmProgress.h"
#include "ui/DesktopOpener.h"
#include "ui/QtDispatcher.h"
#include "ui/QtUserMessages.h"
#include "ui/Skins.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

// The windows run under the program's own application class, as in the program.
QApplication* CreateTestApplication(int& argc, char** argv) {
    return new kavlo::TKavloApplication(argc, argv);
}

namespace kavlo::journeys {
namespace {

namespace fs = std::filesystem;
using fixtures::FixtureKind;

constexpr int kSecond = 1000000;
constexpr int kSourceFrameUs = 40000; // the fixtures' 25 pictures a second

// Lower case, so that the test command's "-R journey" picks the journeys out.
class journey : public ::testing::Test {
protected:
    void SetUp() override {
        SetDispatcher(&dispatcher_);
        global_.InitDefaults();
        LoadCodecLibraries();
        // Nothing reaches the desktop or the power button; both are recorded.
        ui::SetDesktopOpenerForTests([this](const QUrl& url) {
            opened_.push_back(url.toLocalFile().toStdString());
            return true;
        });
        queue::SetDesktopSignalsForTests({[](const QString&, const QString&) {}, [](double, bool) {}});
        queue::SetShutDownForTests([this](std::string&) {
            ++powerOffs_;
            return true;
        });
    }
    void TearDown() override {
        window_.reset();
        ui::SetDesktopOpenerForTests(nullptr);
        queue::SetDesktopSignalsForTests({});
        queue::SetShutDownForTests(nullptr);
        ui::ApplySkin(0);
        SetDispatcher(nullptr);
    }

    // What the program's main does up to the first show, with this test's home.
    TfrmMain& StartProgram() {
        window_.reset();
        ui::ApplySkin(0); // a new process starts in the design-time skin
        ui::ApplySkin(StartupSkin(IniFile(global_.SettingsFile())).value_or(0));
        window_ = std::make_unique<TfrmMain>(global_.SettingsFile(), messages_);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        return *window_;
    }

    // Closes the window as the user does (Exit), answering the exit question with Yes.
    void QuitProgram() {
        answerer_.Queue(QMessageBox::Yes);
        const size_t before = answerer_.Seen().size();
        QTest::mouseClick(window_->findChild<QToolButton*>("btnExit"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 20000));
        ASSERT_GT(answerer_.Seen().size(), before);
        EXPECT_EQ(answerer_.Seen().back().Text, "Do you really want to exit?");
        window_.reset();
    }

    std::string Media(const std::string& name) const { return home_.Outside("media/" + name); }

    std::string MakeClip(const std::string& name, int frames, uint32_t seed = 1) {
        fixtures::FixtureRecipe recipe = fixtures::RecipeFor(FixtureKind::MovH264Aac, seed);
        recipe.video->frameCount = frames;
        recipe.audio.at(0).durationSeconds = frames / 25.0;
        fs::create_directories(Media(""));
        std::string error;
        EXPECT_TRUE(fixtures::Generate(recipe, Media(name), &error)) << error;
        return Media(name);
    }

    // Files dropped from a file manager onto the middle of the window: the events go where Qt
    // would send them, to the innermost widget there that takes drops.
    void Drop(const std::vector<std::string>& files) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const std::string& f : files)
            urls << QUrl::fromLocalFile(QString::fromStdString(f));
        mime.setUrls(urls);
        const QPoint middle(window_->width() / 2, window_->height() / 2);
        QWidget* target = window_->childAt(middle);
        while (target && !target->acceptDrops())
            target = target->parentWidget();
        ASSERT_NE(target, nullptr) << "nothing takes drops in the middle of the window";
        const QPoint at = target->mapFrom(window_.get(), middle);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted()) << "the window refused the drag";
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
    }

    // Opens the pick list with its button, types into its filter and takes the first match.
    void PickProfileByTyping(const QString& typed) {
        profiles::TProfilePicker* picker = window_->ProfilePicker();
        QTest::mouseClick(picker->DropButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->ListVisible(); }, 5000));
        QTest::keyClicks(picker->List(), typed);
        EXPECT_EQ(picker->List()->Filter(), typed);
        QTest::keyClick(picker->List(), Qt::Key_Return);
        EXPECT_FALSE(picker->ListVisible());
    }

    void ClickRow(int row) {
        queue::TFileListView* list = window_->FileList();
        const QRect r = list->visualRect(list->model()->index(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        EXPECT_EQ(list->CurrentRow(), row);
    }

    // The Edit button's menu, then the item's accelerator; the dialog it opens is handled by
    // whatever WhenShown the caller set up.
    void EditMenuKey(Qt::Key key) {
        QTest::mouseClick(window_->findChild<QToolButton*>("btnEdit"), Qt::LeftButton);
        QMenu* popup = window_->PopupMenu();
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 5000));
        QTest::keyClick(popup, key);
    }

    // Opens a menu of the menu bar with the mouse.
    QMenu* OpenMenu(const QString& title) {
        QMenuBar* bar = window_->menuBar();
        for (QAction* a : bar->actions())
            if (a->text() == title) {
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(a).center());
                EXPECT_TRUE(QTest::qWaitFor([&] { return a->menu()->isVisible(); }, 5000))
                    << title.toStdString();
                return a->menu();
            }
        ADD_FAILURE() << "no menu " << title.toStdString();
        return nullptr;
    }

    template <typename T> T* Child(QWidget* parent, const char* name) {
        T* w = parent->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The logo picked through the file dialog, at 80 % opacity (204 of 255), right of the
    // middle; returns where the dialog's preview showed it, in source pixels.
    TRect SetLogoOnCurrentRow(const std::string& logo) {
        std::mutex frameLock;
        Bitmap24 shown;
        TRect shownLogo;
        QSize shownSize;
        auto mark = WhenShown<TfrmWaterMark>(
            [&](TfrmWaterMark* d) {
                d->SetPreviewObserver([&](const Bitmap24& frame, int64_t) {
                    std::lock_guard<std::mutex> g(frameLock);
                    shown = frame;
                });
                EXPECT_TRUE(QTest::qWaitFor([&] { return d->SourceFrameWidth() > 0; }, 10000))
                    << "the preview plays";
                auto chooser = WhenShown<QFileDialog>([&](QFileDialog* f) { PickFile(f, logo); });
                QTest::mouseClick(Child<QPushButton>(d, "btnBrows"), Qt::LeftButton);
                EXPECT_TRUE(chooser->Done());
                EXPECT_EQ(Child<QLineEdit>(d, "edtAddImage")->text().toStdString(), logo);
                SlideTo(Child<QSlider>(d, "trcImageAlpha"), 80); // percent: 204 of 255
                SlideTo(Child<QSlider>(d, "trcImageHoriz"), 80);
                SlideTo(Child<QSlider>(d, "trcImageVert"), 50);
                // What the preview shows once the picture carries the logo where the sliders put it.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] {
                        std::lock_guard<std::mutex> g(frameLock);
                        if (shown.Width() == 0)
                            return false;
                        shownLogo = BrightBox(LimitedLuma(shown), shown.Width(), shown.Height(),
                                              shown.Height() / 12 + 2, 185);
                        shownSize = QSize(shown.Width(), shown.Height());
                        // Frames made before the last key press still show the logo on its way.
                        // The sliders span the room the logo leaves, so it is never cut.
                        return shownLogo.W > 0 &&
                               std::abs(shownLogo.X - (shown.Width() - shownLogo.W) * 80 / 100) <= 2 &&
                               std::abs(shownLogo.Y - (shown.Height() - shownLogo.H) * 50 / 100) <= 2;
                    },
                    20000))
                    << "the preview never showed the logo at 80 %";
                QTest::mouseClick(Child<QPushButton>(d, "btnOk"), Qt::LeftButton);
            },
            [](TfrmWaterMark* d) { return d->findChild<QToolButton*>("spdBtnPause")->isEnabled(); });
        EditMenuKey(Qt::Key_V);
        EXPECT_TRUE(QTest::qWaitFor([&] { return mark->Done(); }, 60000));
        const TlvFilesRecord edited = *window_->FileList()->Record(window_->FileList()->CurrentRow());
        EXPECT_EQ(edited.WatermarkImageFile, logo);
        EXPECT_EQ(edited.ImageAlpha, 204);
        // Where the preview showed the logo, in source pixels.
        EXPECT_FALSE(shownSize.isEmpty());
        if (shownSize.isEmpty())
            return {};
        const double px = 320.0 / shownSize.width(), py = 240.0 / shownSize.height();
        return TRect{static_cast<int>(shownLogo.X * px + 0.5), static_cast<int>(shownLogo.Y * py + 0.5),
                     static_cast<int>(shownLogo.W * px + 0.5), static_cast<int>(shownLogo.H * py + 0.5)};
    }

    // Pastes the path into the file dialog's name box and opens it.
    void PickFile(QFileDialog* f, const std::string& path) {
        auto* name = Child<QLineEdit>(f, "fileNameEdit");
        name->setFocus();
        // Pasted in one go: typed letter by letter, the name box's completion runs ahead.
        QGuiApplication::clipboard()->setText(QString::fromStdString(path));
        QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return f->selectedFiles() == QStringList{QString::fromStdString(path)}; }, 5000))
            << f->selectedFiles().join(",").toStdString();
        // The completion list may hold Enter for itself: the Open button does not.
        auto* buttons = Child<QDialogButtonBox>(f, "buttonBox");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    }

    // A click on a check box's square, which a wide box may not have in its middle.
    static void ClickBox(QCheckBox* box) {
        const bool was = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        EXPECT_NE(box->isChecked(), was) << box->objectName().toStdString();
    }

    // Presses Left or Right on a focused slider until it shows `value`.
    static void SlideTo(QSlider* slider, int value) {
        slider->setFocus();
        for (int guard = 0; slider->value() != value && guard < 300; ++guard)
            QTest::keyClick(slider, slider->value() < value ? Qt::Key_Right : Qt::Key_Left);
        EXPECT_EQ(slider->value(), value) << slider->objectName().toStdString();
    }

    ui::QtDispatcher dispatcher_;
    THomeFolder home_;
    TGlobalObject global_;
    ui::QtUserMessages messages_;
    TBoxAnswerer answerer_;
    std::unique_ptr<TfrmMain> window_;
    std::vector<std::string> opened_; // folders handed to the desktop
    int powerOffs_ = 0;
};

// ---- a. first start ----

TEST_F(journey, FirstStartWithAnEmptyConfig) {
    ASSERT_FALSE(fs::exists(global_.SettingsFile()));
    EXPECT_EQ(global_.SettingsFile(), home_.Home() + "/.config/kavlo/kavlomovmp4converter.ini");
    TfrmMain& w = StartProgram();
    EXPECT_EQ(ui::CurrentSkin(), 0);
    EXPECT_EQ(w.CheckedSkin(), 0);
    EXPECT_EQ(w.palette().color(QPalette::Window), ui::SkinPalette(ui::SkinAt(0)).color(QPalette::Window));
    EXPECT_EQ(w.ProfilePicker()->ProfileBox()->text(), "iPod Video H.264 (*.mp4)");
    EXPECT_EQ(w.OutputFolderBox()->text().toStdString(), home_.Home() + "/Videos/videoconverter");
    EXPECT_TRUE(answerer_.Seen().empty()) << answerer_.Seen().front().Text.toStdString();
    EXPECT_FALSE(w.findChild<QPushButton*>("btnConvert")->isEnabled()) << "nothing to convert yet";
    QuitProgram();
}

// ---- b. drop, pick, edit, convert ----

// Marks 2 s and 5 s in the trim dialog with the slider and the keys, watching the time shown.
void MarkTwoToFive(TfrmTrim* d) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->ShownPts() >= 0; }, 20000)) << "no picture";
    QTest::keyClick(d, Qt::Key_P);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->Player().IsPaused(); }, 5000));
    TTrimSlider* slider = d->Slider();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->ShownPts() == 0; }, 10000)) << d->ShownPts();
    // A second at a time with Shift, then picture by picture to the exact time.
    const auto stepTo = [d](int64_t target) {
        int unanswered = 0;
        for (int guard = 0; guard < 200; ++guard) {
            const int64_t shown = d->ShownPts();
            if (std::llabs(shown - target) < kSourceFrameUs / 2)
                return;
            const bool far = std::llabs(shown - target) >= kSecond;
            const Qt::Key key = shown < target ? Qt::Key_Right : Qt::Key_Left;
            QTest::keyClick(d, key, far ? Qt::ShiftModifier : Qt::NoModifier);
            if (QTest::qWaitFor([&] { return d->ShownPts() != shown; }, 3000))
                unanswered = 0;
            else if (++unanswered == 3) {
                ADD_FAILURE() << "the trim dialog stays on the picture at " << shown << " us";
                return;
            }
        }
    };
    stepTo(2 * kSecond);
    QTest::keyClick(d, Qt::Key_I);
    stepTo(5 * kSecond);
    QTest::keyClick(d, Qt::Key_O);
    EXPECT_EQ(d->MarkStart(), 2 * kSecond);
    EXPECT_EQ(d->MarkEnd(), 5 * kSecond);
    QTest::mouseClick(d->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
}

struct TOutputFacts {
    std::string VideoCodec, AudioCodec;
    int Width = -1, Height = -1, SampleRate = -1;
    int64_t VideoDuration = -1;
    double FrameUs = 0;
};

TOutputFacts Probe(const std::string& path) {
    TOutputFacts f;
    TAVProbe probe;
    if (!probe.LoadFile(path)) {
        ADD_FAILURE() << "the probe cannot open " << path;
        return f;
    }
    TVideoStreamInfo v;
    if (probe.FirstVideoStreamIndex() >= 0 && probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), v)) {
        f.VideoCodec = v.CodecName;
        f.Width = v.Width;
        f.Height = v.Height;
        f.VideoDuration = v.DurationMicro;
        if (v.FrameRateNum > 0)
            f.FrameUs = 1e6 * v.FrameRateDen / v.FrameRateNum;
    }
    TAudioStreamInfo a;
    if (probe.FirstAudioStreamIndex() >= 0 && probe.GetAudioStreamInfo(probe.FirstAudioStreamIndex(), a)) {
        f.AudioCodec = a.CodecName;
        f.SampleRate = a.SampleRate;
    }
    return f;
}

// The luma a white logo at `alpha` of 255 gives over a picture of luma y (limited range).
double OverWhite(double y, int alpha) {
    return y + (235.0 - y) * alpha / 255.0;
}

// The first picture of the trimmed output: the picture marked as start, cropped at the bottom
// and fitted into the PSP frame, with the logo where the dialog showed it at 80 %.
void CheckFirstPicture(const std::string& trimmed, int cropBottom, const TRect& logoAt) {
    std::string error;
    const TLumaPicture first = FirstPicture(trimmed, error);
    ASSERT_GT(first.Width, 0) << error;
    const TRect area = PictureArea(first);
    const int keptHeight = 240 - cropBottom;
    EXPECT_NEAR(static_cast<double>(area.W) / area.H, 320.0 / keptHeight, 0.04)
        << area.W << "x" << area.H << " for 320x" << keptHeight;
    const int frame = BandNumber(first, area, 320, 240, 320, keptHeight);
    EXPECT_EQ(frame, 2 * kSecond / kSourceFrameUs);

    // The logo where the dialog's preview showed it, scaled as the picture was, at 80 %.
    const double sx = static_cast<double>(area.W) / 320, sy = static_cast<double>(area.H) / keptHeight;
    const TRect logoOut =
        BrightBox(first.Luma, first.Width, first.Height, area.Y + static_cast<int>(20 * sy) + 2, 185);
    EXPECT_NEAR(logoOut.X, area.X + logoAt.X * sx, 3);
    EXPECT_NEAR(logoOut.Y, area.Y + logoAt.Y * sy, 3);
    EXPECT_NEAR(logoOut.W, logoAt.W * sx, 4);
    EXPECT_NEAR(logoOut.H, logoAt.H * sy, 4);
    double written = 0, expected = 0;
    int n = 0;
    for (int y = logoAt.Y + 6; y < logoAt.Y + logoAt.H - 6; ++y)
        for (int x = logoAt.X + 6; x < logoAt.X + logoAt.W - 6; ++x, ++n) {
            written += first.At(area.X + static_cast<int>((x + 0.5) * sx),
                                area.Y + static_cast<int>((y + 0.5) * sy));
            expected += OverWhite(fixtures::FixtureLuma(1, std::max(frame, 0), x, y, 320, 240), 204);
        }
    ASSERT_GT(n, 0);
    // At the default 168 the mean would be some five levels brighter.
    EXPECT_NEAR(written / n, expected / n, 3) << "the logo's opacity";
}

TEST_F(journey, DropPickTrimCropLogoAndConvert) {
    const std::string holiday = MakeClip("holiday.mov", 150); // 6 s
    const std::string street = MakeClip("street.mov", 50, 2);
    std::string error;
    const std::string broken = Media("broken.mov");
    ASSERT_TRUE(fixtures::MakeFixtureAt(FixtureKind::TruncatedHeaderOnly, broken, 1, &error)) << error;
    const std::string logo = Media("logo.png");
    QImage white(32, 32, QImage::Format_ARGB32);
    white.fill(qRgb(255, 255, 255));
    ASSERT_TRUE(white.save(QString::fromStdString(logo), "PNG"));

    TfrmMain& w = StartProgram();
    Drop({holiday, broken, street});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return w.FileList()->Count() == 2 && !answerer_.Seen().empty(); }, 60000));
    ASSERT_EQ(answerer_.Seen().size(), 1u);
    EXPECT_EQ(answerer_.Seen()[0].Caption, "Warning");
    EXPECT_TRUE(answerer_.Seen()[0].Text.startsWith("This file could not be added:"))
        << answerer_.Seen()[0].Text.toStdString();
    EXPECT_TRUE(answerer_.Seen()[0].Text.contains(QString::fromStdString(broken)));
    EXPECT_EQ(w.FileList()->Record(0)->SourceFile, holiday);
    EXPECT_EQ(w.FileList()->Record(1)->SourceFile, street);

    PickProfileByTyping("psp h.264");
    EXPECT_EQ(w.ProfilePicker()->FormatCode(), "403");
    EXPECT_EQ(w.ProfilePicker()->ProfileBox()->text(), "PSP H.264/AVC Video (*.mp4)");

    ClickRow(0);
    // The row's first picture and length wait in the preview; Play plays it, the slider moving.
    TPreviewPanel* preview = w.Preview();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return preview->CurrentFile() == QString::fromStdString(holiday) && preview->Surface()->HasPicture();
        },
        10000));
    EXPECT_EQ(preview->State(), TPreviewState::Paused);
    EXPECT_TRUE(Child<QLabel>(preview, "lblPTS")->text().startsWith("00:00:0")) << "its length";
    EXPECT_NE(Child<QLabel>(preview, "lblPTS")->text(), "00:00:00.000");
    auto* position = Child<QSlider>(preview, "trcPreview");
    QTest::mouseClick(Child<QToolButton>(preview, "imgbtnPlay"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return position->value() > 0; }, 10000)) << "the slider stood still";
    preview->Pause();
    auto trim = WhenShown<TfrmTrim>(MarkTwoToFive);
    EditMenuKey(Qt::Key_T);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trim->Done(); }, 60000));
    EXPECT_EQ(w.FileList()->Record(0)->TrimStart, 2 * kSecond);
    EXPECT_EQ(w.FileList()->Record(0)->TrimLength, 3 * kSecond);

    // The bottom margin's arrows, as many steps as a quarter of the picture.
    auto crop = WhenShown<TfrmCrop>([&](TfrmCrop* d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->Player().Playing(); }, 20000));
        auto* down = Child<QSpinBox>(d, "spedDown");
        down->setFocus();
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(down, Qt::Key_PageUp);
        EXPECT_GT(down->value(), 0);
        QTest::mouseClick(Child<QPushButton>(d, "btnOk"), Qt::LeftButton);
    });
    EditMenuKey(Qt::Key_C);
    ASSERT_TRUE(QTest::qWaitFor([&] { return crop->Done(); }, 60000));
    const TlvFilesRecord cropped = *w.FileList()->Record(0);
    EXPECT_GT(cropped.CropBottom, 0);
    EXPECT_EQ(cropped.CropTop + cropped.CropLeft + cropped.CropRight, 0);

    const TRect logoAt = SetLogoOnCurrentRow(logo);
    ASSERT_NEAR(logoAt.W, 32, 1);
    ASSERT_NEAR(logoAt.H, 32, 1);

    // Start: the progress window runs the batch to its end.
    queue::TBatchController* batch = w.Batch();
    int mostShown = -1; // the progress window's bar
    QObject::connect(Child<QProgressBar>(batch->ProgressWindow(), "progbarFile"), &QProgressBar::valueChanged,
                     [&](int v) { mostShown = std::max(mostShown, v); });
    const size_t boxesBefore = answerer_.Seen().size();
    QTest::mouseClick(w.findChild<QPushButton*>("btnConvert"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->Running(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return batch->ProgressWindow()->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batch->Running(); }, 240000));
    EXPECT_GT(mostShown, 0);
    EXPECT_FALSE(batch->ProgressWindow()->isVisible());
    EXPECT_EQ(answerer_.Seen().size(), boxesBefore) << answerer_.Seen().back().Text.toStdString();

    const std::string trimmed = batch->FinishedOutput(0), whole = batch->FinishedOutput(1);
    ASSERT_FALSE(trimmed.empty());
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(fs::path(trimmed).parent_path().string(), home_.Home() + "/Videos/videoconverter");
    // "Open the output folder" is on by default; the power-off choice is not.
    EXPECT_EQ(opened_, std::vector<std::string>{home_.Home() + "/Videos/videoconverter"});
    EXPECT_EQ(powerOffs_, 0);
    for (const std::string& out : {trimmed, whole}) {
        const TOutputFacts f = Probe(out);
        EXPECT_EQ(f.VideoCodec.substr(0, 5), "h264(") << out;
        EXPECT_EQ(f.AudioCodec.substr(0, 4), "aac(") << out;
        EXPECT_EQ(f.Width, 480) << out;
        EXPECT_EQ(f.Height, 272) << out;
        EXPECT_EQ(f.SampleRate, 48000) << out;
    }
    const TOutputFacts t = Probe(trimmed);
    ASSERT_GT(t.FrameUs, 0);
    EXPECT_NEAR(static_cast<double>(t.VideoDuration), 3.0 * kSecond, t.FrameUs + 1) << "3 s +- a picture";

    CheckFirstPicture(trimmed, cropped.CropBottom, logoAt);

    // The choices are in the settings file.
    const IniFile settings(global_.SettingsFile());
    EXPECT_EQ(settings.ReadInteger(settings::kSection, settings::kFormatCode, -1), 403);
    EXPECT_EQ(settings.ReadString("formatInfo403", settings::kParaVideoSize, ""), "480x272");
    QuitProgram();
}

// ---- c. pause, resume, cancel; quitting during a batch ----

// The one file the folder holds that was not there before.
std::string NewFileIn(const std::string& folder, const std::vector<std::string>& before) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (std::find(before.begin(), before.end(), e.path().string()) == before.end())
            return e.path().string();
    return {};
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        out.push_back(e.path().string());
    return out;
}

uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

TEST_F(journey, PauseResumeCancelThenQuitDuringABatch) {
    const std::string lecture = MakeClip("lecture.mov", 750); // 30 s
    TfrmMain& w = StartProgram();
    Drop({lecture});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.FileList()->Count() == 1; }, 60000));
    const std::string outDir = home_.Home() + "/Videos/videoconverter";
    queue::TBatchController* batch = w.Batch();
    queue::TfrmProgress* progress = batch->ProgressWindow();
    auto* pause = Child<QPushButton>(progress, "btnPause");
    auto* resume = Child<QPushButton>(progress, "btnResume");
    const int threadsBefore = ThreadCount();
    const size_t boxesBefore = answerer_.Seen().size();

    // Started from the keyboard: Alt+S, which two buttons carry.
    std::vector<std::string> before = FilesIn(outDir);
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->Running(); }, 5000)) << "Alt+S did not start the batch";
    std::string out;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out = NewFileIn(outDir, before);
            return !out.empty() && SizeOf(out) > 0 && progress->isVisible();
        },
        60000));
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(batch->Paused());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_TRUE(resume->isEnabled());
    // Held: nothing more is written while paused.
    QTest::qWait(300);
    const uintmax_t held = SizeOf(out);
    QTest::qWait(700);
    EXPECT_EQ(SizeOf(out), held);
    EXPECT_TRUE(batch->Running());

    // The window says so, and Enter resumes (never cancels).
    EXPECT_EQ(Child<QLabel>(progress, "lblRemaining")->text(), "Paused");
    QTest::keyClick(progress, Qt::Key_Return);
    EXPECT_FALSE(batch->Paused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return SizeOf(out) > held; }, 30000)) << "Resume did not go on";
    QTest::mouseClick(Child<QPushButton>(progress, "btnCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batch->Running(); }, 30000));
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(batch->FinishedOutput(0).empty()) << "a cancelled file is no finished output";
    EXPECT_EQ(answerer_.Seen().size(), boxesBefore) << answerer_.Seen().back().Text.toStdString();

    // The part written so far plays: the probe reads it and its pictures decode.
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(out)) << out;
    TFileStreamInfo info;
    ASSERT_TRUE(probe.GetFileStreamInfo(info));
    EXPECT_GT(info.Duration, 0);
    EXPECT_LT(info.Duration, 30 * kSecond);
    const int pictures = DecodablePictures(out);
    EXPECT_GT(pictures, 0);
    EXPECT_LT(pictures, 750);

    // Started again and the window closed while it runs: the exit question, then a clean stop.
    before = FilesIn(outDir);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->Running(); }, 5000))
        << "Ctrl+Return did not start the batch";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::string again = NewFileIn(outDir, before);
            return !again.empty() && SizeOf(again) > 0;
        },
        60000));
    ASSERT_TRUE(batch->Running());
    QuitProgram();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ThreadCount() <= threadsBefore; }, 10000))
        << ThreadCount() << " threads, " << threadsBefore << " before the batch";
}

// ---- crop by black bars ----

// A letterboxed film: the bars found by the crop dialog are cut, and with the frame size "as
// source" the output has the cropped size, with no bars put back by the letterbox fit.
TEST_F(journey, DetectedBarsAreCutAndStayCutAtAsSource) {
    fixtures::FixtureRecipe recipe = fixtures::RecipeFor(FixtureKind::MovH264Aac);
    recipe.video->barTop = 30;
    recipe.video->barBottom = 30;
    fs::create_directories(Media(""));
    std::string error;
    const std::string film = Media("letterboxed.mov");
    ASSERT_TRUE(fixtures::Generate(recipe, film, &error)) << error;

    TfrmMain& w = StartProgram();
    Drop({film});
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.FileList()->Count() == 1; }, 60000));
    // The plain H.264 MP4 profile from the filtered pick list, then its first frame size, by the
    // keyboard.
    profiles::TProfilePicker* picker = w.ProfilePicker();
    QTest::mouseClick(picker->DropButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->ListVisible(); }, 5000));
    profiles::TProfileListView* profiles = picker->List();
    QTest::keyClicks(profiles, "AVC");
    int shownRow = -1;
    for (int i = 0; i < profiles->ShownRowCount() && shownRow < 0; ++i)
        if (profiles->ShownRow(i).Info.IsProfile && profiles->ShownRow(i).Info.Code == 2603)
            shownRow = i;
    ASSERT_GE(shownRow, 0) << "no H.264/MPEG-4 AVC profile under \"AVC\"";
    profiles->SetShownSelected(shownRow);
    QTest::keyClick(profiles, Qt::Key_Return);
    ASSERT_EQ(w.ProfilePicker()->FormatCode(), "2603");
    auto* size = Child<QComboBox>(&w, "cmbVideoSize");
    ASSERT_GT(size->count(), 0);
    size->setFocus();
    for (int guard = 0; size->currentIndex() > 0 && guard < 20; ++guard)
        QTest::keyClick(size, Qt::Key_Up);
    ASSERT_EQ(size->currentIndex(), 0);
    EXPECT_TRUE(size->currentText().contains("source", Qt::CaseInsensitive)) << size->currentText().toStdString();

    // The added row is the current one: the Edit menu acts on it.
    QString said;
    auto crop = WhenShown<TfrmCrop>([&](TfrmCrop* d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->Player().Playing(); }, 20000));
        QTest::mouseClick(Child<QPushButton>(d, "btnDetect"), Qt::LeftButton);
        auto* result = Child<QLabel>(d, "lblCropResult");
        EXPECT_TRUE(QTest::qWaitFor([&] { return result->text().startsWith("Cuts "); }, 20000))
            << result->text().toStdString();
        said = result->text();
        QTest::mouseClick(Child<QPushButton>(d, "btnOk"), Qt::LeftButton);
    });
    EditMenuKey(Qt::Key_C);
    ASSERT_TRUE(QTest::qWaitFor([&] { return crop->Done(); }, 60000));
    const TlvFilesRecord cropped = *w.FileList()->Record(0);
    EXPECT_NEAR(cropped.CropTop, 30, 2);
    EXPECT_NEAR(cropped.CropBottom, 30, 2);
    EXPECT_EQ(cropped.CropLeft + cropped.CropRight, 0);
    const int keptHeight = 240 - cropped.CropTop - cropped.CropBottom;
    EXPECT_TRUE(said.endsWith(QString("320x240 \u2192 320x%1").arg(keptHeight))) << said.toStdString();

    queue::TBatchController* batch = w.Batch();
    QTest::mouseClick(w.findChild<QPushButton*>("btnConvert"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return batch->Running(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !batch->Running(); }, 240000));
    const std::string out = batch->FinishedOutput(0);
    ASSERT_FALSE(out.empty()) << (answerer_.Seen().empty() ? "" : answerer_.Seen().back().Text.toStdString());
    const TOutputFacts facts = Probe(out);
    EXPECT_EQ(facts.Width, 320) << out;
    EXPECT_EQ(facts.Height, keptHeight) << out;
    // No black rows came back: the picture fills the frame.
    const TLumaPicture first = FirstPicture(out, error);
    ASSERT_GT(first.Width, 0) << error;
    const TRect area = PictureArea(first);
    EXPECT_LE(area.Y, 1);
    EXPECT_GE(area.H, first.Height - 2) << "bars of " << first.Height - area.H << " rows";
    QuitProgram();
}

// ---- d. choices kept over a restart ----

TEST_F(journey, SkinPreferencesAndProfileComeBackAfterARestart) {
    TfrmMain& w = StartProgram();
    QMenu* tools = OpenMenu("&Tools");
    ASSERT_NE(tools, nullptr);
    QAction* skinItem = tools->actions().at(1);
    QTest::mouseClick(tools, Qt::LeftButton, Qt::NoModifier, tools->actionGeometry(skinItem).center());
    QMenu* skins = skinItem->menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return skins->isVisible(); }, 5000));
    QAction* green = skins->actions().at(5);
    ASSERT_EQ(green->text(), "Green");
    QTest::mouseClick(skins, Qt::LeftButton, Qt::NoModifier, skins->actionGeometry(green).center());
    EXPECT_EQ(ui::CurrentSkin(), 5);
    EXPECT_EQ(w.CheckedSkin(), 5);

    TPreferenceValues chosen;
    auto preference = WhenShown<TfrmPreference>([&](TfrmPreference* d) {
        QTest::mouseClick(Child<QRadioButton>(d, "rbPriority2"), Qt::LeftButton);
        ClickBox(Child<QCheckBox>(d, "ckBmp"));
        SlideTo(Child<QSlider>(d, "trcQuality"), 85);
        EXPECT_EQ(Child<QSpinBox>(d, "spedQuality")->value(), 85);
        ClickBox(Child<QCheckBox>(d, "ckCheckUpdates"));
        chosen = d->Values();
        QTest::mouseClick(Child<QPushButton>(d, "btnOk"), Qt::LeftButton);
    });
    tools = OpenMenu("&Tools");
    QTest::keyClick(tools, Qt::Key_P);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preference->Done(); }, 30000));
    EXPECT_EQ(chosen.Priority, 2);
    EXPECT_FALSE(chosen.Bmp);
    EXPECT_TRUE(chosen.Jpg);
    EXPECT_EQ(chosen.JpgQuality, 85);
    EXPECT_TRUE(chosen.CheckUpdates) << "unasked, the check is off; the click agrees to it";

    PickProfileByTyping("psp 480");
    EXPECT_EQ(w.ProfilePicker()->ProfileBox()->text(), "PSP Video (480P) (*.mp4)");

    // Another output folder, typed into the folder chooser that "Brows" opens.
    const std::string clips = home_.Home() + "/clips";
    fs::create_directories(clips);
    auto chooser = WhenShown<TfmDirectory>([&](TfmDirectory* d) {
        auto* path = Child<QLineEdit>(d, "edtPath");
        path->setFocus();
        QTest::keyClick(path, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(path, QString::fromStdString(clips));
        QTest::mouseClick(Child<QPushButton>(d, "btnOk"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(&w, "btnBrows"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->Done(); }, 30000));
    EXPECT_EQ(w.OutputFolderBox()->text().toStdString(), clips);
    QuitProgram();

    TfrmMain& again = StartProgram();
    EXPECT_EQ(ui::CurrentSkin(), 5);
    EXPECT_EQ(again.CheckedSkin(), 5);
    EXPECT_EQ(again.palette().color(QPalette::Window),
              ui::SkinPalette(ui::SkinAt(5)).color(QPalette::Window));
    EXPECT_EQ(again.ProfilePicker()->ProfileBox()->text(), "PSP Video (480P) (*.mp4)");
    EXPECT_EQ(again.OutputFolderBox()->text().toStdString(), clips);
    TPreferenceValues shown;
    auto reopened = WhenShown<TfrmPreference>([&](TfrmPreference* d) {
        shown = d->Values();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    tools = OpenMenu("&Tools");
    QTest::keyClick(tools, Qt::Key_P);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened->Done(); }, 30000));
    EXPECT_EQ(shown, chosen);
    QuitProgram();
}

} // namespace
} // namespace kavlo::journeys
