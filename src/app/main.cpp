// kavlo: the converter's windows. A second start hands its files to the running program.
#include "app/AppStartup.h"
#include "app/TKavloApplication.h"
#include "app/TSingleInstance.h"
#include "app/TfrmCover.h"
#include "app/TfrmMain.h"
#include "core/Dispatcher.h"
#include "core/TGlobalObject.h"
#include "player/widgets/TQtPreviewer.h"
#include "ui/Artwork.h"
#include "ui/QtDispatcher.h"
#include "ui/QtUserMessages.h"
#include "ui/Skins.h"

#include <QTimer>

#include <cstdio>

namespace {

// Every argument is a file to add; "--" ends the few options, so a file whose name starts with
// a dash can still be named.
QStringList FilesFromArguments(const QStringList& args, bool& showHelp) {
    QStringList files;
    bool options = true;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (options && a == QLatin1String("--")) {
            options = false;
        } else if (options && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            showHelp = true;
        } else {
            files << a;
        }
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kavlo;
    TKavloApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavlo"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kAppTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("kavlo"));

    bool showHelp = false;
    const QStringList files = FilesFromArguments(QApplication::arguments(), showHelp);
    if (showHelp) {
        std::printf("Usage: kavlo [--] [FILE...]\n"
                    "Opens the converter window with FILE... in its list. When the program is already\n"
                    "running, the files are added to the running window instead.\n");
        return 0;
    }

    TGlobalObject global;
    global.InitDefaults();
    TSingleInstance instance(QString::fromStdString(global.SettingsFile()));
    if (!instance.Claim(files))
        return instance.Handed() ? 0 : 1;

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
