/*
 * Fills the About box with the version, the build date and a centred description, and passes a
 * click on the web button to a callback. setSupportAddress() rebuilds the whole description, so it
 * can be called again later to change the address.
 */
#include "HelpAbout.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include "ProgramInfo.h"
#include "ui_THelpAboutForm.h"

THelpAboutForm::THelpAboutForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::THelpAboutForm>()) {
    ui->setupUi(this);
    // No title text and no buttons in the frame: the box is closed with OK (or Escape).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    ui->VersionEdit->setText(QString::fromStdString(GetVersionString()));
    ui->TimeEdit->setText(QString::fromStdString(GetBuildDate()));
    setSupportAddress("");
    adjustSize();
    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->GotoWebButton, &QPushButton::clicked, this, [this] {
        // The callback is empty until it is set, and calling an empty std::function would throw.
        if (gotoWebsite) gotoWebsite();
    });
}

THelpAboutForm::~THelpAboutForm() = default;

// The three getters only pass on the program information, so the texts are kept in one place.
std::string THelpAboutForm::GetVersionString() { return kestrum::app::ProgramVersionText(); }

std::string THelpAboutForm::GetBuildDate() { return kestrum::app::ProgramBuildDate(); }

std::string THelpAboutForm::GetAppInfo() { return kestrum::app::ProgramInfo(); }

void THelpAboutForm::setSupportAddress(const std::string& address) {
    const QStringList lines = {"Child mortality estimation and",
                               "variance estimation for",
                               "full birth history data, ",
                               "pregnancy histories,",
                               "and summary birth history data",
                               "",
                               "for support write: " + QString::fromStdString(address),
                               "",
                               "",
                               ""};
    // This replaces the whole document, so the alignment has to be applied again afterwards.
    ui->Comments->setPlainText(lines.join('\n'));
    QTextCursor all(ui->Comments->document());
    // Each line is a text block of its own; selecting the document lets one merge centre them all.
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    all.mergeBlockFormat(centred);
}
