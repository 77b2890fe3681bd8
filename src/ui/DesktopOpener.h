#pragma once
#include <functional>
#include <string>

class QUrl;

namespace kavlo::ui {

// Hands folders and links to the desktop (file manager, browser) through QDesktopServices. No
// shell command line is ever built from a path or a link.

// Opens an existing local folder given by its absolute path; false for anything else or when
// the desktop refuses.
bool OpenFolder(const std::string& path);
// Opens an http or https link, or a file: link that names an existing local folder; every other
// scheme (and a file: link to a file, which the desktop might run) is refused with false.
bool OpenUrl(const std::string& url);

// Whether OpenUrl would hand this link over.
bool IsOpenableUrl(const QUrl& url);

// Replaces the desktop for the whole process: tests record what would have been opened instead
// of starting a file manager. An empty function restores the desktop.
using DesktopOpenFn = std::function<bool(const QUrl&)>;
void SetDesktopOpenerForTests(DesktopOpenFn fn);

} // namespace kavlo::ui
