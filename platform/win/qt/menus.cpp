// The menu bar of a top-level window on the desktop, built from the window
// core's menu data through the public menu calls.
//
// - The bar holds one Qt menu per popup of the window's menu; a popup is
//   filled when it is about to show, after the program had WM_INITMENUPOPUP
//   (kvMenuPopupOpening, nested popups too), so it shows the states the
//   program has just given its items. Texts go to Qt as written: Qt reads
//   '&' as the mnemonic and shows what follows a tab as the accelerator
//   label, as the old desktop draws them.
// - Choosing an item asks the core (kvMenuChoose), which posts WM_COMMAND
//   for an enabled item. F1 over a highlighted item lets the menu go idle
//   (kvMenuIdle): when the program posts Enter meanwhile, the item is
//   chosen and the whole menu closes.
// - SetMenu and DrawMenuBar build the bar again; while a popup of it is
//   open the rebuild waits until the menu has closed, so that no shown menu
//   is deleted. Qt menus are deleted late for the same reason.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "platform/win/common/internal.h"
#include "platform/win/qt/qt_widgets.h"

namespace kvqt {

namespace {

QMenu* popupMenu(QWidget* parent, HWND hwnd, HMENU menu, const QString& title);

struct ItemView {
    UINT state;
    UINT id;
    HMENU sub;
    QString text;
};

ItemView itemAt(HMENU menu, int pos) {
    char text[512] = "";
    GetMenuString(menu, (UINT)pos, text, (int)sizeof text, MF_BYPOSITION);
    HMENU sub = GetSubMenu(menu, pos);
    UINT state = GetMenuState(menu, (UINT)pos, MF_BYPOSITION);
    // A popup's state carries its item count in the high byte, as on the
    // old desktop: only the low byte is flags.
    if (sub) state &= 0xFF;
    return ItemView{state, GetMenuItemID(menu, pos), sub, QString::fromUtf8(text)};
}

bool enabled(UINT state) { return !(state & (MF_GRAYED | MF_DISABLED)); }

// Removes a menu's actions, and its submenus once no event of theirs runs.
void empty(QWidget* menu) {
    for (QAction* a : menu->actions())
        if (QMenu* sub = a->menu()) sub->deleteLater();
    if (auto* m = qobject_cast<QMenu*>(menu)) m->clear();
    else if (auto* b = qobject_cast<QMenuBar*>(menu)) b->clear();
}

void addItem(QWidget* into, HWND hwnd, const ItemView& it, int pos) {
    QAction* a;
    if (it.state & MF_SEPARATOR) {
        a = new QAction(into);
        a->setSeparator(true);
        into->addAction(a);
        return;
    }
    if (it.sub) {
        QMenu* m = popupMenu(into, hwnd, it.sub, it.text);
        a = m->menuAction();
        into->addAction(a);
    } else {
        a = new QAction(it.text, into);
        UINT id = it.id;
        QObject::connect(a, &QAction::triggered, a, [hwnd, id] {
            if (kvLive(hwnd)) kvMenuChoose(hwnd, id);
        });
        a->setCheckable((it.state & MF_CHECKED) != 0);
        a->setChecked((it.state & MF_CHECKED) != 0);
        into->addAction(a);
    }
    a->setData(pos);
    a->setEnabled(enabled(it.state));
}

void fill(QMenu* qm, HWND hwnd, HMENU menu) {
    empty(qm);
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) addItem(qm, hwnd, itemAt(menu, i), i);
}

// F1 over the highlighted item of an open popup.
class HelpKey : public QObject {
public:
    HelpKey(QMenu* qm, HWND hwnd, HMENU menu) : QObject(qm), qm_(qm), hwnd_(hwnd), menu_(menu) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_F1) return false;
        QAction* a = qm_->activeAction();
        if (!a || !kvLive(hwnd_) || !kvIsMenu(menu_)) return true;
        if (kvMenuIdle(hwnd_, menu_, a->data().toInt()))
            while (QWidget* open = QApplication::activePopupWidget()) open->close();
        return true;
    }

private:
    QMenu* qm_;
    HWND hwnd_;
    HMENU menu_;
};

QMenu* popupMenu(QWidget* parent, HWND hwnd, HMENU menu, const QString& title) {
    auto* qm = new QMenu(title, parent);
    qm->setObjectName("kvMenu");
    qm->installEventFilter(new HelpKey(qm, hwnd, menu));
    QObject::connect(qm, &QMenu::aboutToShow, qm, [qm, hwnd, menu] {
        if (!kvLive(hwnd) || !kvIsMenu(menu)) return;
        kvMenuPopupOpening(hwnd, menu);
        if (kvLive(hwnd) && kvIsMenu(menu)) fill(qm, hwnd, menu);
    });
    // The end of the menu loop: Qt hides a popup before it reports the
    // chosen action, so the end is posted from a zero-time timer, after the
    // command; and only once the last open popup has gone.
    QObject::connect(qm, &QMenu::aboutToHide, qm, [hwnd] {
        QTimer::singleShot(0, [hwnd] {
            if (kvLive(hwnd) && !QApplication::activePopupWidget()) PostMessage(hwnd, WM_EXITMENULOOP, 0, 0);
        });
    });
    return qm;
}

void buildBar(HWND hwnd, bool report);
void barHook(HWND hwnd) { buildBar(hwnd, true); }

void rebuildLater(HWND hwnd) {
    QTimer::singleShot(0, [hwnd] {
        if (kvLive(hwnd)) buildBar(hwnd, true);
    });
}

// report: tell the core when the client area changed (not while the window
// is being made: its WM_CREATE comes first).
void buildBar(HWND hwnd, bool report) {
    Frame* f = FrameOf(hwnd);
    if (!f || !f->isWindow()) return;
    QMenuBar* bar = f->menuBar();
    if (bar && QApplication::activePopupWidget()) {
        rebuildLater(hwnd);
        return;
    }
    HMENU menu = GetMenu(hwnd);
    if (!menu) {
        if (bar) {
            f->setMenuBar(nullptr);
            bar->deleteLater();
            bar->hide();
            if (report) f->relayout();
        }
        return;
    }
    if (!bar) {
        bar = new QMenuBar(f);
        bar->setNativeMenuBar(false);
        bar->setObjectName("kvMenuBar");
        f->setMenuBar(bar);
        bar->show();
    }
    empty(bar);
    int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) addItem(bar, hwnd, itemAt(menu, i), i);
    if (report) f->relayout();
}

}  // namespace

void InstallMenuBars() { kvRegisterMenuBarHook(barHook); }

void BuildMenuBar(HWND hwnd) { buildBar(hwnd, false); }

}  // namespace kvqt
