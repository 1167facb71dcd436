// A Qt generic plugin for timing the window's start-up from outside the program: loaded into any
// build of kestrum through QT_QPA_GENERIC_PLUGINS=kestrumstartprobe (with QT_PLUGIN_PATH on the
// folder above generic/), it waits for the first paint of the main window, lets the paint finish,
// writes one byte to the descriptor named by KESTRUM_START_PROBE_FD and ends the program at once.
// The program itself knows nothing of it; bench_window spawns the program and reads the byte.
#include <unistd.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QTimer>

namespace {

class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(int fd) : fd_(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && qobject_cast<QMainWindow*>(watched)) {
            seen_ = true;
            // The children paint after the window in the same pass; the timer fires after it.
            QTimer::singleShot(0, [fd = fd_] {
                const char shown = '1';
                (void)!::write(fd, &shown, 1);
                ::_exit(0);  // the closing of the window is no part of its start
            });
        }
        return false;
    }

private:
    int fd_;
    bool seen_ = false;
};

}  // namespace

class StartProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "StartProbe.json")

public:
    QObject* create(const QString&, const QString&) override {
        const char* fd = std::getenv("KESTRUM_START_PROBE_FD");
        if (fd == nullptr || QCoreApplication::instance() == nullptr) return nullptr;
        auto* probe = new FirstPaintProbe(std::atoi(fd));
        QCoreApplication::instance()->installEventFilter(probe);
        return probe;
    }
};

#include "StartProbe.moc"
