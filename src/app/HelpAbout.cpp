#include "HelpAbout.h"

#include <cstdio>
#include <cstring>

#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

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
        if (gotoWebsite) gotoWebsite();
    });
}

THelpAboutForm::~THelpAboutForm() = default;

std::string THelpAboutForm::GetVersionString() { return std::string(" Ver ") + KESTRUM_VERSION; }

std::string THelpAboutForm::GetBuildDate() {
    // The compiler gives the date of this build as "Mmm dd yyyy".
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* date = __DATE__;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(date, months[i], 3) == 0) month = i + 1;
    int day = 0, year = 0;
    std::sscanf(date + 3, "%d %d", &day, &year);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", day, month, year);
    return buf;
}

std::string THelpAboutForm::GetAppInfo() { return GetVersionString() + " " + GetBuildDate(); }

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
    ui->Comments->setPlainText(lines.join('\n'));
    QTextCursor all(ui->Comments->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignCenter);
    all.mergeBlockFormat(centred);
}
