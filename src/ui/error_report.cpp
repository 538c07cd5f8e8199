/*
 * Sends errors to the installed sink or, without one, to a modal message box; exceptions thrown
 * during event delivery take the same path.
 */
#include "ui/error_report.h"

#include <QMessageBox>
#include <exception>

namespace quillon {

namespace {
std::function<void(const QString&)> gSink;
}

void SetErrorSink(std::function<void(const QString&)> sink) { gSink = std::move(sink); }

void ReportError(const QString& message, QWidget* parent) {
  if (gSink) {
    gSink(message);
    return;
  }
  QMessageBox::critical(parent, QStringLiteral("Quillon"), message);
}

QuillonApplication::QuillonApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuillonApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    // The text of what() is taken as UTF-8.
    ReportError(QString::fromUtf8(e.what()), activeWindow());
  } catch (...) {
    ReportError(QStringLiteral("An unknown error occurred."), activeWindow());
  }
  // Reached only after an exception, reporting the event as not handled.
  return false;
}

}  // namespace quillon
