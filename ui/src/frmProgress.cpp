#include "frmProgress.h"

#include "Twips.h"
#include "quillmar/Version.h"

#include <QLabel>
#include <QProgressBar>

namespace quillmar {

frmProgress::frmProgress(QWidget* owner)
    // A dialog with an owner gets no task bar entry; the hints leave a fixed
    // border and a title without close, minimise or maximise buttons.
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      Status(new QLabel(this)), Progress(new QProgressBar(this)) {
    setObjectName(QStringLiteral("frmProgress"));
    const auto px = [this](int twips) { return twipsToPixels(*this, twips); };
    setFixedSize(px(4200), px(855));
    Status->setObjectName(QStringLiteral("Status"));
    Status->setGeometry(px(120), px(120), px(3975), px(255));
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setGeometry(px(120), px(400), px(4020), px(375));
    Progress->setRange(0, 100);
    Progress->setValue(0);
    setWindowTitle(QString::fromUtf8(ApplicationTitle));
}

} // namespace quillmar
