/*
 * Prints requested program information and exits, or else starts Qt and runs one window until the
 * event loop ends.
 */
#include "Application.h"
#include "FileNames.h"
#include "ProgramInfo.h"
#include "frmQuillmar.h"
#include "quillmar/Version.h"

#include <cstdio>

// The argument range skips the program name, and is empty when argc is 0.
int main(int argc, char* argv[]) {
    // Answered before any window system is needed, as desktop programs do.
    if (const auto information =
            quillmar::programInformation(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
        std::fputs(information->c_str(), stdout);
        // Output may sit buffered until this flush, so a failed write shows up here as exit status
        // 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    quillmar::Application app(argc, argv);
    QApplication::setOrganizationName(QString::fromUtf8(quillmar::ApplicationTitle));
    QApplication::setApplicationName(QString::fromUtf8(quillmar::ApplicationTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(quillmar::VersionText));
    QApplication::setWindowIcon(quillmar::applicationIcon());
    // Declared after app and so destroyed before it, as Qt widgets require.
    quillmar::frmQuillmar window;
    window.load(quillmar::commandLineText(QCoreApplication::arguments()));
    window.present();
    return QApplication::exec();
}
