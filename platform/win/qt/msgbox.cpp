// Message boxes of the desktop backend, run in the window layer's own loop.
//
// The box is a plain Qt dialog shown without exec(): its owner is disabled
// through EnableWindow (so the program's windows stop taking input, as they
// do under any modal box), and the loop below takes and dispatches the
// queue's messages until a button answers, exactly as the system's box runs
// a message loop of its own. A button posts WM_NULL so that the waiting
// GetMessage returns and the loop sees the answer.
//
// Buttons and answers by MB_ type; Return presses the focused button (the
// first one when the box opens), Escape and the close button answer Cancel
// where the box has one, OK for a box with only OK, and nothing otherwise.
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/win/qt/qt_backend.h"

namespace kvqt {

namespace {

struct ButtonRow {
    const char* text;
    int answer;
};

struct BoxKind {
    UINT type;
    ButtonRow buttons[3];
    int count;
    int escape;  // answer of Escape and the close button, 0 = none
};

const BoxKind kKinds[] = {
    {MB_OK, {{"OK", IDOK}}, 1, IDOK},
    {MB_OKCANCEL, {{"OK", IDOK}, {"Cancel", IDCANCEL}}, 2, IDCANCEL},
    {2 /* MB_ABORTRETRYIGNORE */, {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}}, 3, 0},
    {MB_YESNOCANCEL, {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}}, 3, IDCANCEL},
    {MB_YESNO, {{"&Yes", IDYES}, {"&No", IDNO}}, 2, 0},
    {5 /* MB_RETRYCANCEL */, {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}}, 2, IDCANCEL},
};

class MessageBoxDialog : public QDialog {
public:
    int answer = 0;
    int escape = 0;

protected:
    void reject() override {
        if (escape) finish(escape);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        reject();
    }

public:
    void finish(int a) {
        if (answer) return;
        answer = a;
        PostMessage(nullptr, WM_NULL, 0, 0);
    }
};

QStyle::StandardPixmap iconOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONEXCLAMATION: return QStyle::SP_MessageBoxWarning;
    case MB_ICONINFORMATION: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_CustomBase;
    }
}

}  // namespace

int RunMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    if (!EnsureApp()) return 0;
    const BoxKind* kind = &kKinds[0];
    for (const BoxKind& k : kKinds)
        if (k.type == (type & 0xF)) kind = &k;

    MessageBoxDialog box;
    box.setObjectName("kvMessageBox");
    box.escape = kind->escape;
    box.setWindowTitle(QString::fromUtf8(caption ? caption : "Error"));
    box.setWindowFlag(Qt::WindowCloseButtonHint, kind->escape != 0);
    box.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* top = new QHBoxLayout;
    QStyle::StandardPixmap icon = iconOf(type);
    if (icon != QStyle::SP_CustomBase) {
        auto* iconLabel = new QLabel;
        iconLabel->setObjectName("kvMessageIcon");
        iconLabel->setPixmap(box.style()->standardIcon(icon).pixmap(32, 32));
        iconLabel->setAlignment(Qt::AlignTop);
        top->addWidget(iconLabel);
    }
    auto* label = new QLabel(QString::fromUtf8(text ? text : ""));
    label->setObjectName("kvMessageText");
    label->setTextFormat(Qt::PlainText);
    label->setFont(DialogFont("Helv", 8));
    top->addWidget(label, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* first = nullptr;
    for (int i = 0; i < kind->count; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kind->buttons[i].text));
        b->setObjectName(QStringLiteral("kvAnswer%1").arg(kind->buttons[i].answer));
        b->setFont(DialogFont("Helv", 8));
        b->setAutoDefault(true);
        int a = kind->buttons[i].answer;
        QObject::connect(b, &QPushButton::clicked, &box, [&box, a] { box.finish(a); });
        buttons->addWidget(b);
        if (!first) first = b;
    }
    buttons->addStretch(1);
    auto* all = new QVBoxLayout(&box);
    all->addLayout(top);
    all->addLayout(buttons);
    if (first) first->setDefault(true);

    HWND top_owner = TopLevelOf(owner);
    bool disabled = false;
    if (top_owner && IsWindowEnabled(top_owner)) {
        EnableWindow(top_owner, FALSE);
        disabled = true;
    }
    if (QWidget* ow = TopWidget(top_owner)) {
        box.winId();
        if (box.windowHandle() && ow->windowHandle()) box.windowHandle()->setTransientParent(ow->windowHandle());
    }
    box.show();
    if (QGuiApplication::platformName() != "offscreen") box.raise();
    box.activateWindow();
    if (first) first->setFocus();

    int result = 0;
    MSG m;
    while (!box.answer) {
        if (!GetMessage(&m, nullptr, 0, 0)) {
            PostQuitMessage((int)m.wParam);
            result = kind->escape ? kind->escape : kind->buttons[kind->count - 1].answer;
            break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    if (!result) result = box.answer;
    box.hide();
    if (disabled && IsWindow(top_owner)) EnableWindow(top_owner, TRUE);
    if (IsWindow(top_owner)) SetActiveWindow(top_owner);
    return result;
}

void Beep() {
    if (EnsureApp()) QApplication::beep();
}

}  // namespace kvqt
