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

#include "platform/win/common/helpfile.h"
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

// The viewer's side of WinHelp: the window core reads the help file and
// hands over a page; a link followed in the viewer asks the core for its topic.
void kvBackendHelpRequested(HWND, LPCSTR, UINT, ULONG_PTR) {}

void kvBackendHelpShow(HWND owner, const KvHelpPage& page) {
    kvqt::SetHelpLinkHandler([](unsigned long context) { kvHelpFollowLink((unsigned)context); });
    kvqt::ShowHelpPage(owner, QString::fromUtf8(page.title.c_str()), QString::fromUtf8(page.html.c_str()));
}

void kvBackendHelpClose() { kvqt::CloseHelp(); }
