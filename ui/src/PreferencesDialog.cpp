/*
 * Edits a Preferences value in a form and hands back a new one, without saving anything itself.
 * The constructor fills the fields from the given value, preferences() reads them back, and
 * accept() runs the settings through the same parser that later applies them before it lets the
 * dialog close. Each setting's field carries its key as object name, which ties filling, reading
 * back and labelling together.
 */
#include "PreferencesDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace quillmar {

namespace {

// What a key stands at when nothing sets it: the standard layout's value.
QString standardValue(std::string_view key) {
    // A default-constructed Settings holds the standard values, so the placeholders follow it if
    // they change. The last return takes whatever key is left over, so a key added to SettingKeys
    // needs its own test above or it would show the tail value.
    const Settings standard;
    if (key == "linear") return QString::number(standard.linear);
    if (key == "circle") return QString::number(standard.circle);
    if (key == "rounding") return QString::fromLatin1(spelling(standard.rounding));
    if (key == "logic") return QString::fromLatin1(spelling(standard.logic));
    return QString::fromLatin1(spelling(standard.tail));
}

// The two overloads are each other's inverse for non-empty lists. An empty list comes back as one
// empty line, which does no harm because blank lines are dropped on saving and on use.
QString lines(const QStringList& items) { return items.join(QLatin1Char('\n')); }
QStringList lines(const QPlainTextEdit* field) { return field->toPlainText().split(QLatin1Char('\n')); }

} // namespace

PreferencesDialog::PreferencesDialog(const Preferences& preferences, QWidget* parent)
    : QDialog(parent), IncludeDirs(new QPlainTextEdit(this)), Defines(new QPlainTextEdit(this)),
      Problem(new QLabel(this)) {
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    auto* form = new QFormLayout;

    IncludeDirs->setPlainText(lines(preferences.includeDirs));
    IncludeDirs->setPlaceholderText(QStringLiteral("one folder a line, searched after the source's own"));
    auto* browse = new QPushButton(QStringLiteral("&Add Folder\u2026"), this);
    connect(browse, &QPushButton::clicked, this, &PreferencesDialog::addFolder);
    auto* folders = new QVBoxLayout;
    folders->addWidget(IncludeDirs);
    folders->addWidget(browse, 0, Qt::AlignRight);
    form->addRow(QStringLiteral("&Include folders:"), folders);

    Defines->setPlainText(lines(preferences.defines));
    Defines->setPlaceholderText(QStringLiteral("NAME or NAME=TEXT, one a line"));
    form->addRow(QStringLiteral("&Definitions:"), Defines);

    for (std::size_t i = 0; i < std::size(SettingKeys); ++i) {
        const std::string_view key = SettingKeys[i];
        // A reference to the array slot, so that the assignment below fills SettingFields itself
        // and not a copy of the pointer.
        QLineEdit*& field = SettingFields[i];
        field = new QLineEdit(this);
        // The object name is more than a label: preferences() writes it as the KEY of KEY=VALUE,
        // so it must stay exactly the key.
        field->setObjectName(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
        field->setPlaceholderText(QStringLiteral("from the file, else %1").arg(standardValue(key)));
        for (const QString& assignment : preferences.assignments) {
            // Splits at the first equals sign, so "linear = 5" fills the field "linear" with "5".
            // A line without a sign, or with nothing before it, is passed over; if a key occurs
            // twice, the later line is the one shown.
            const qsizetype eq = assignment.indexOf(QLatin1Char('='));
            if (eq > 0 && assignment.left(eq).trimmed() == field->objectName())
                field->setText(assignment.mid(eq + 1).trimmed());
        }
        form->addRow(field->objectName() + QLatin1Char(':'), field);
    }

    Problem->setObjectName(QStringLiteral("Problem"));
    Problem->setWordWrap(true);
    Problem->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PreferencesDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Problem);
    layout->addWidget(buttons);
}

// A field left empty yields no assignment at all, which leaves that setting to the source, the
// project file or the standard value.
Preferences PreferencesDialog::preferences() const {
    Preferences chosen{lines(IncludeDirs), lines(Defines), {}};
    for (const QLineEdit* field : SettingFields)
        if (!field->text().trimmed().isEmpty())
            chosen.assignments << field->objectName() + QLatin1Char('=') + field->text().trimmed();
    return chosen;
}

// Stops at the first setting that is refused, shows its message and returns without calling the
// base class, which is what keeps the dialog open. Only settings are checked here, not folders or
// definitions.
void PreferencesDialog::accept() {
    SettingValues check;
    for (const QString& assignment : preferences().assignments)
        if (const auto problem = check.setAssignment(assignment.toStdString())) {
            Problem->setText(QString::fromStdString(*problem));
            Problem->show();
            return;
        }
    QDialog::accept();
}

void PreferencesDialog::addFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Include Folder"));
    if (folder.isEmpty()) return;
    QString text = IncludeDirs->toPlainText();
    // Adds a line break only where one is missing: "a" becomes "a", break, folder, while text
    // already ending in a break gets no blank line in between.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
    IncludeDirs->setPlainText(text + QDir::toNativeSeparators(folder));
}

} // namespace quillmar
