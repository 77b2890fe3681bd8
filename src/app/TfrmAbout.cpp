/*
 * Builds the About dialog: icon, program name with version, a clickable web-site link and a list
 * of the FFmpeg, Qt and SDL versions found at run time with their licences. THoverLink repaints
 * its text colour from hovered_ on every enter and leave, and opens url_ through ui::OpenUrl on a
 * mouse release or on Return, Enter or Space.
 */
#include "app/TfrmAbout.h"

#include "core/TGlobalObject.h"
#include "ui/Artwork.h"
#include "ui/DesktopOpener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtGlobal>

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}
#include <QKeyEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kavlo {

THoverLink::THoverLink(const QString& url, QWidget* parent) : QLabel(url, parent), url_(url) {
    setObjectName(QStringLiteral("lblWebSite"));
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the keyboard reach the link, where keyPressEvent can open it.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Web site"));
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    Paint();
}

void THoverLink::Paint() {
    QPalette p = palette();
    // Only the window-text colour changes; the underline set in the constructor stays.
    p.setColor(QPalette::WindowText, hovered_ ? QColor(Qt::red) : QColor(Qt::blue));
    setPalette(p);
}

void THoverLink::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    Paint();
    QLabel::enterEvent(event);
}

void THoverLink::leaveEvent(QEvent* event) {
    hovered_ = false;
    Paint();
    QLabel::leaveEvent(event);
}

void THoverLink::mouseReleaseEvent(QMouseEvent* event) {
    // The base handler runs first, then a release of any mouse button over the label opens the
    // address.
    QLabel::mouseReleaseEvent(event);
    ui::OpenUrl(url_.toStdString());
}

void THoverLink::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        ui::OpenUrl(url_.toStdString());
        // Return, Enter and Space are consumed here; every other key goes on to QLabel.
        return;
    }
    QLabel::keyPressEvent(event);
}

namespace {

// Splits a packed FFmpeg version number into major.minor.micro with FFmpeg's AV_VERSION macros.
QString LibVersion(unsigned v) {
    return QStringLiteral("%1.%2.%3").arg(AV_VERSION_MAJOR(v)).arg(AV_VERSION_MINOR(v)).arg(AV_VERSION_MICRO(v));
}

} // namespace

QString TfrmAbout::ComponentsText() {
    SDL_version sdl{};
    // SDL_GetVersion reports the SDL library linked at run time, not the version of the headers.
    SDL_GetVersion(&sdl);
    // The licence the FFmpeg build itself reports: a GPL build says so.
    const QString ffmpegLicence = QString::fromLatin1(avcodec_license());
    // Placeholders %1 to %6 are filled by one multi-argument arg call, then %7 to %9 one at a time
    // with the SDL numbers.
    return tr("FFmpeg %1 (libavcodec %2, libavformat %3, libavutil %4), %5\n"
              "Qt %6, GNU LGPL version 3\n"
              "SDL %7.%8.%9, zlib licence")
        .arg(QString::fromLatin1(av_version_info()), LibVersion(avcodec_version()), LibVersion(avformat_version()),
             LibVersion(avutil_version()), ffmpegLicence, QString::fromLatin1(qVersion()))
        .arg(sdl.major)
        .arg(sdl.minor)
        .arg(sdl.patch);
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(tr("About"));
    const TGlobalObject* g = GlobalObject();
    const QString name =
        QString::fromStdString(g ? g->AppTitle() + g->VersionText() : std::string(kAppTitle));
    const QString site = QString::fromStdString(g ? g->WebSiteUrl() : std::string());

    auto* icon = new QLabel(this);
    // 64 by 64 logical pixels, rendered for the window's device pixel ratio.
    icon->setPixmap(ui::ArtPixmap(QStringLiteral("kavlo"), QSize(64, 64), devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("lblName"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    title->setFont(bold);
    title->setWordWrap(true);
    link_ = new THoverLink(site, this);
    auto* ok = new QPushButton(tr("&Ok"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* components = new QLabel(ComponentsText(), this);
    components->setObjectName(QStringLiteral("lblComponents"));
    components->setWordWrap(true);
    components->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(link_);
    text->addSpacing(8);
    text->addWidget(components);
    text->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    setMinimumSize(360, 190);
    // Starts at the layout's preferred size but never below 360 by 190.
    resize(sizeHint().expandedTo(QSize(360, 190)));
    setTabOrder(link_, ok);
    ok->setFocus(); // Enter on the link would open the web site instead of closing
}

} // namespace kavlo
