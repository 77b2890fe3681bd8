#pragma once
#include <QApplication>

#include <functional>

#include "app/ErrorReport.h"

namespace kavlo {

// The application object. Every exception that escapes an event handler lands in notify(),
// which hands it to the error handler instead of letting Qt abort the program: the user gets a
// message box and the program keeps running.
class TKavloApplication : public QApplication {
    Q_OBJECT
public:
    using TErrorHandler = std::function<void(const TErrorReport&)>;

    TKavloApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The default handler shows a message box with the application title as caption; tests
    // install one that records.
    void SetErrorHandler(TErrorHandler handler) { errorHandler_ = std::move(handler); }
    void ReportError(std::exception_ptr error);

private:
    TErrorHandler errorHandler_;
};

// The message box of the error handler: application title as caption, OK, the report's icon.
void ShowErrorReport(const TErrorReport& report);

} // namespace kavlo
