// kavlo: the converter's windows. A second start hands its files to the running program.
#include "app/AppOptions.h"
#include "app/AppStartup.h"
#include "app/TKavloApplication.h"
#include "app/TSingleInstance.h"
#include "app/TfrmCover.h"
#include "app/TfrmMain.h"
#include "core/Dispatcher.h"
#include "core/IniLeftovers.h"
#include "core/TGlobalObject.h"
#include "player/widgets/TQtPreviewer.h"
#include "ui/Artwork.h"
#include "ui/QtDispatcher.h"
#include "ui/QtUserMessages.h"
#include "ui/Skins.h"

#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Help, the version and the manual page are printed before Qt starts, so they work without a
// display (in a package check, over ssh, at build time).
bool PrintedWithoutWindow(const kavlo::TAppOptions& o) {
    using namespace kavlo;
    if (o.ManPage)
        std::fputs(ManPageText(AppCommandDoc(), DottedVersionText()).c_str(), stdout);
    else if (o.Help)
        std::fputs(HelpText(AppCommandDoc()).c_str(), stdout);
    else if (o.ShowVersion)
        std::printf("%s\n", ProgramVersionLine("kavlo").c_str());
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kavlo;
    if (PrintedWithoutWindow(ParseAppArguments(std::vector<std::string>(argv + 1, argv + argc))))
        return 0;
    TKavloApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavlo"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kAppTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("kavlo"));

    // Qt has taken its own options (-platform, ...) out of the arguments by now.
    std::vector<std::string> args;
    for (const QString& a : QApplication::arguments().mid(1))
        args.push_back(a.toStdString());
    QStringList files;
    for (const std::string& f : ParseAppArguments(args).Files)
        files << QString::fromStdString(f);

    TGlobalObject global;
    global.InitDefaults();
    TSingleInstance instance(QString::fromStdString(global.SettingsFile()));
    if (!instance.Claim(files))
        return instance.Handed() ? 0 : 1;
    // Saves a killed program left half-done are of no use to anyone.
    RemoveLeftoverSaves(global.SettingsFile());

    auto* cover = new TfrmCover();
    cover->show();
    QApplication::processEvents();

    ui::QtDispatcher dispatcher;
    SetDispatcher(&dispatcher);
    // A conversion with its preview flag on shows its pictures in a window of ours.
    TQtPreviewer::Install();
    QApplication::setWindowIcon(ui::ArtIcon(QStringLiteral("kavlo")));
    const IniFile settings(global.SettingsFile());
    ui::ApplySkin(StartupSkin(settings).value_or(0));

    ui::QtUserMessages messages;
    TfrmMain window(global.SettingsFile(), messages);
    window.SetUpdateCheckOnShow(true);
    if (const std::string error = LoadCodecLibraries(); !error.empty())
        window.AppendLog(QString::fromStdString(error));
    QObject::connect(&instance, &TSingleInstance::activationRequested, &window, &TfrmMain::AddFiles);

    // Problems the user must hear about wait until the window is there to show them over.
    const std::string folderProblem = SettingsFolderProblem(global.SettingsFile());
    const std::string dataProblem = MissingDataProblem(global.FormatFile());
    QObject::connect(&window, &TfrmMain::firstShown, &window, [&, files] {
        QTimer::singleShot(0, &window, [&, files] {
            for (const std::string& problem : {folderProblem, dataProblem})
                if (!problem.empty())
                    messages.MessageBox(problem, "Warning", TMsgButtons::mbOK, TMsgIcon::miWarning);
            if (!files.isEmpty())
                window.AddFiles(files);
        });
    });
    window.show();
    cover->WaitFor(&window);
    const int result = QApplication::exec();
    SetDispatcher(nullptr);
    return result;
}
