/*
 * Catches any exception thrown while Qt delivers an event, turns it into a report through
 * ReportForException and passes it to the installed handler, which by default is ShowErrorReport's
 * message box.
 */
#include "app/TKavloApplication.h"

#include "core/TGlobalObject.h"

#include <QMessageBox>

namespace kavlo {

TKavloApplication::TKavloApplication(int& argc, char** argv)
    : QApplication(argc, argv), errorHandler_(ShowErrorReport) {}

bool TKavloApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportError(std::current_exception());
        // False tells Qt the event went unhandled, and the event loop carries on.
        return false;
    }
}

void TKavloApplication::ReportError(std::exception_ptr error) {
    TErrorReport report = ReportForException(error);
    // A report with Show off, or an empty handler set through SetErrorHandler, shows nothing at
    // all.
    if (report.Show && errorHandler_)
        errorHandler_(report);
}

void ShowErrorReport(const TErrorReport& report) {
    const TGlobalObject* global = GlobalObject();
    const QString caption = QString::fromStdString(global ? global->AppTitle() : std::string(kAppTitle));
    QMessageBox box(report.Icon == TMsgIcon::miWarning ? QMessageBox::Warning : QMessageBox::Critical, caption,
                    QString::fromStdString(report.Text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace kavlo
