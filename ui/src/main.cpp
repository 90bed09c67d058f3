#include "FileNames.h"
#include "frmQuillmar.h"
#include "quillmar/Version.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(quillmar::ApplicationTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(quillmar::VersionText));
    quillmar::frmQuillmar window;
    window.load(quillmar::commandLineText(QCoreApplication::arguments()));
    window.showMaximized();
    return QApplication::exec();
}
