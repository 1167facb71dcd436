/*
 * Fills the widgets of the form once, in the constructor, from the program's version and build
 * date, and wires the two buttons. OK ends the dialog, while the web page button runs whatever
 * command the owner has put in gotoWebsite. The description can be rewritten later, and that
 * rebuilds its whole text.
 */
#include "AboutDialog.h"

#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include "ProgramInfo.h"
#include "ui_AboutDialog.h"

namespace kestrum::app {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>()) {
    ui->setupUi(this);
    // No title text and no buttons in the frame: the box is closed with OK (or Escape).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    ui->VersionEdit->setText(QString::fromStdString(getVersionString()));
    ui->TimeEdit->setText(QString::fromStdString(getBuildDate()));
    setSupportAddress("");
    adjustSize();
    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // The member is looked up at the click, not here, so the owner may set it after construction;
    // while it is empty, a click does nothing.
    connect(ui->GotoWebButton, &QPushButton::clicked, this, [this] {
        if (gotoWebsite) gotoWebsite();
    });
}

// Defaulted here, where the form class is complete, because unique_ptr cannot delete the type the
// header only forward-declares.
AboutDialog::~AboutDialog() = default;

std::string AboutDialog::getVersionString() { return kestrum::app::programVersionText(); }

std::string AboutDialog::getBuildDate() { return kestrum::app::programBuildDate(); }

std::string AboutDialog::getAppInfo() { return kestrum::app::programInfo(); }

void AboutDialog::setWebsiteKnown(bool known) { ui->GotoWebButton->setEnabled(known); }

void AboutDialog::setSupportAddress(const std::string& address) {
    QStringList lines = {"Child mortality estimation and",
                         "variance estimation for",
                         "full birth history data, ",
                         "pregnancy histories,",
                         "and summary birth history data",
                         ""};
    // Without an address the line would ask users to write to nobody.
    if (!address.empty()) lines << "for support write: " + QString::fromStdString(address);
    lines << "" << "" << "";
    ui->Comments->setPlainText(lines.join('\n'));
    // Centring comes after setPlainText, since it formats the blocks that exist by then.
    QTextCursor all(ui->Comments->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    all.mergeBlockFormat(centred);
}

}  // namespace kestrum::app
