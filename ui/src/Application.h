#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace quillmar {

// The program's application object. An allocation that fails anywhere in an
// event handler becomes an "out of memory" message instead of ending the
// program: a small hostile file can ask for gigabytes of text.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the message; tests put a recorder in its place.
    std::function<void(const QString& text)> OutOfMemoryHook;
};

} // namespace quillmar
