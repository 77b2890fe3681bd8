/*
 * Turns an exception that reached the event loop into the text and icon the error handler shows.
 */
#include "app/ErrorReport.h"

#include "engine/FFmpegException.h"

namespace kavlo {

std::string WithFullStop(const std::string& message) {
    // Compares unsigned bytes: "Done!" stays as it is (0x21 < 0x2E) and "Failed" becomes
    // "Failed.". A UTF-8 byte of 0x80 or more also counts as after '.'.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

TErrorReport ReportForException(std::exception_ptr error) {
    TErrorReport report;
    try {
        std::rethrow_exception(error);
    } catch (const FFmpegException& e) {
        report.Text = WithFullStop(e.what());
        report.Icon = TMsgIcon::miWarning;
    } catch (const std::exception& e) {
        report.Text = WithFullStop(e.what());
    } catch (...) {
        // Exceptions that are not std::exception carry no text, so a fixed message is shown with
        // the default error icon.
        report.Text = "Unknown error.";
    }
    return report;
}

} // namespace kavlo
