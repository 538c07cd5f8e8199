#pragma once

#include <QApplication>
#include <QString>
#include <functional>

class QWidget;

namespace quillon {

// Shows an error message to the user and lets the program go on: the
// default error handling of every menu command and control handler.
void ReportError(const QString& message, QWidget* parent = nullptr);

// Tests replace the message box with a recorder; an empty function
// restores it.
void SetErrorSink(std::function<void(const QString&)> sink);

// The application object: an error that escapes a handler is shown, not
// allowed to end the program.
class QuillonApplication : public QApplication {
 public:
  QuillonApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quillon
