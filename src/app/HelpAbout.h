// The about box (THelpAboutForm, unit HelpAbout), built from its Designer form: the product name,
// what the program estimates, where to write for support, the version and the build date, and a
// button to the program's web page. Its GetAppInfo also heads the log.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QDialog>

namespace Ui {
class THelpAboutForm;
}

class THelpAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpAboutForm(QWidget* parent = nullptr);
    ~THelpAboutForm() override;

    /// " Ver " and the program's version (major.minor.release), e.g. " Ver 0.1.0".
    static std::string GetVersionString();
    /// The date this program was built, dd/mm/yyyy.
    static std::string GetBuildDate();
    /// GetVersionString, a blank and the build date: " Ver 0.1.0 15/12/2026".
    static std::string GetAppInfo();

    /// The support line of the description names this address (empty when none is configured).
    void setSupportAddress(const std::string& address);
    /// What "Go to website" does; the main window passes its website command.
    std::function<void()> gotoWebsite;

private:
    std::unique_ptr<Ui::THelpAboutForm> ui;
};
