// The about box (AboutDialog), built from its Designer form: the product name,
// what the program estimates, where to write for support, the version and the build date, and a
// button to the program's web page. Its getAppInfo also heads the log.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QDialog>

namespace Ui {
class AboutDialog;
}

namespace kestrum::app {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    /// " Ver " and the program's version (major.minor.release), e.g. " Ver 0.1.0".
    static std::string getVersionString();
    /// The date this program was built, dd/mm/yyyy.
    static std::string getBuildDate();
    /// getVersionString, a blank and the build date: " Ver 0.1.0 15/12/2026".
    static std::string getAppInfo();

    /// The support line of the description names this address (empty when none is configured).
    void setSupportAddress(const std::string& address);
    /// The web page button works only when the program's web page is configured.
    void setWebsiteKnown(bool known);
    /// What "Go to website" does; the main window passes its website command.
    std::function<void()> gotoWebsite;

private:
    std::unique_ptr<Ui::AboutDialog> ui;
};

}  // namespace kestrum::app
