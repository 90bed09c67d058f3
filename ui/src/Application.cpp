/*
 * Routes event delivery through one try block, so a std::bad_alloc thrown by a handler ends in
 * OutOfMemoryHook or, without one, a modal box.
 */
#include "Application.h"

#include "quillmar/Version.h"

#include <QMessageBox>

#include <new>

namespace quillmar {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        const QString text = QStringLiteral("Out of memory: the last action was stopped.");
        if (OutOfMemoryHook)
            OutOfMemoryHook(text);
        else
            QMessageBox::critical(activeWindow(), QString::fromUtf8(ApplicationTitle), text);
        // False reports the event as unhandled, since its handler was cut short.
        return false;
    }
}

} // namespace quillmar
