// The help viewer of the desktop backend: one modeless window with a
// QTextBrowser, shown beside the program and never modal, so the program
// keeps working while a topic is open. A new request replaces the topic of
// the open viewer; quitting closes it. Links inside a page ("#<context>")
// ask for another topic through the same request as the program's.
#include <QApplication>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "platform/win/qt/qt_backend.h"

namespace kvqt {

namespace {

class HelpWindow : public QWidget {
public:
    HelpWindow() : QWidget(nullptr, Qt::Window) {
        setObjectName("kvHelpViewer");
        browser = new QTextBrowser(this);
        browser->setObjectName("kvHelpText");
        browser->setOpenLinks(false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        resize(480, 360);
    }
    QTextBrowser* browser;
};

HelpWindow* gViewer = nullptr;
HelpLinkHandler gLinkHandler = nullptr;

}  // namespace

void ShowHelpPage(HWND owner, const QString& title, const QString& html) {
    if (!EnsureApp()) return;
    if (!gViewer) {
        gViewer = new HelpWindow;
        QObject::connect(gViewer->browser, &QTextBrowser::anchorClicked, gViewer, [](const QUrl& url) {
            QString frag = url.fragment().isEmpty() ? url.toString() : url.fragment();
            bool ok = false;
            unsigned long context = frag.remove('#').toULong(&ok);
            if (ok && gLinkHandler) gLinkHandler(context);
        });
    }
    if (QWidget* ow = TopWidget(owner)) {
        gViewer->winId();
        if (gViewer->windowHandle() && ow->windowHandle()) gViewer->windowHandle()->setTransientParent(ow->windowHandle());
    }
    gViewer->setWindowTitle(title);
    gViewer->browser->setHtml(html);
    gViewer->show();
    gViewer->raise();
}

void CloseHelp() {
    if (!gViewer) return;
    delete gViewer;
    gViewer = nullptr;
}

QWidget* HelpViewer() { return gViewer; }

void SetHelpLinkHandler(HelpLinkHandler fn) { gLinkHandler = fn; }

}  // namespace kvqt

// Until the help file reader joins the window core, a request names the file
// and the context it asked for; HELP_QUIT closes the viewer.
BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, ULONG_PTR data) {
    if (command == HELP_QUIT) {
        kvqt::CloseHelp();
        return TRUE;
    }
    QString file = QString::fromUtf8(helpFile ? helpFile : "").toHtmlEscaped();
    kvqt::ShowHelpPage(hwnd, "Help", QStringLiteral("<p>%1</p><p>Topic %2</p>").arg(file).arg((qulonglong)data));
    return TRUE;
}
