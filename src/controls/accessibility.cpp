/*
 * Gives widgets that draw their own content accessibility interfaces that a screen reader can
 * walk. A factory picks an interface by the widget's exact class, and widgets that paint keys or
 * texts list them in a shared registry keyed by widget pointer. Rows, painted parts and list
 * entries become virtual children that hold only a widget and an index and look their data up
 * again on each query, so they follow whatever the widget shows now. Events go out through raise,
 * and only while a screen reader, a test or an event sink is listening. The factory only serves
 * queries made after installAccessibility has run.
 */
#include "controls/accessibility.h"

#include "controls/customlistbox.h"
#include "controls/devicescreen.h"
#include "controls/messagebox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QColor>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

// One registered widget: parts is called for its current painted parts, press gets the index of a
// part to activate, and textKeys[i] is the key of texts[i], so both lists always grow together.
struct PaintedEntry {
    std::function<QList<PaintedPart>()> parts;
    std::function<void(int)> press;
    QAccessible::Role role = QAccessible::Client;
    QStringList textKeys;
    QList<PaintedPart> texts;
};

// A function-local static, built on first use; entries leave it when their widget is destroyed.
QHash<const QWidget*, PaintedEntry>& registry()
{
    static QHash<const QWidget*, PaintedEntry> entries;
    return entries;
}

// Creates the entry on first use and connects destroyed only then, so each widget gets one removal
// hook however often it registers. The lambda uses the pointer only as a key and never
// dereferences it.
PaintedEntry& entryOf(QWidget* widget)
{
    auto& entries = registry();
    auto found = entries.find(widget);
    if (found == entries.end()) {
        QObject::connect(widget, &QObject::destroyed, [widget] { registry().remove(widget); });
        found = entries.insert(widget, PaintedEntry{});
    }
    return *found;
}

// Every painted part of a widget: its parts, then its texts.
QList<PaintedPart> partsOf(const QWidget* widget)
{
    // Parts come first and then only the texts with names, so one index counts across both. For
    // example, 3 parts and texts [named, empty, named] give 5 entries, and the two named texts are
    // at 3 and 4.
    const auto& entries = registry();
    auto found = entries.constFind(widget);
    if (found == entries.constEnd())
        return {};
    QList<PaintedPart> all = found->parts ? found->parts() : QList<PaintedPart>{};
    for (const PaintedPart& text : found->texts)
        if (!text.name.isEmpty())
            all.append(text);
    return all;
}

// Only the corner is mapped and the size is kept, which gives the screen coordinates that
// accessibility rectangles use.
QRect toGlobal(const QWidget* widget, const QRect& rect)
{
    return QRect(widget->mapToGlobal(rect.topLeft()), rect.size());
}

// A child without an object of its own (a row, a painted key): found again
// through its widget by index, so it follows what the widget shows.
class VirtualChild : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // widget_ is a QPointer, so it reads null once the widget is deleted, and every override
    // checks that before use. The index never changes; what it names is read again on each query.
    VirtualChild(QWidget* widget, int index) : widget_(widget), index_(index) {}

    int index() const { return index_; }
    const QWidget* widget() const { return widget_; }

    // No QObject backs this child, so Qt knows it only by the id it gets when it is registered.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return widget_ ? widget_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(widget_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    // Exposes the action interface, so actionNames and doAction in the subclasses can be reached.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    QPointer<QWidget> widget_;
    int index_;
};

// Null when the widget is gone or is not a CustomListBox, and the row methods check that first.
CustomListBox* listOf(const QWidget* widget)
{
    return qobject_cast<CustomListBox*>(const_cast<QWidget*>(widget));
}

// A row of the owner-drawn list, in the owner's words.
class RowChild : public VirtualChild {
public:
    using VirtualChild::VirtualChild;

    // A row whose index has fallen past the count after rows were removed turns invalid instead of
    // reading a missing item.
    bool isValid() const override
    {
        const CustomListBox* list = listOf(widget_);
        return list && index_ < list->getCount();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    // The list's owner fills in the row's text, detail and expansion from its index and item data.
    // Without a list, an owner or a row in range, the request comes back as it was made.
    DescribeItemRequest describe() const
    {
        DescribeItemRequest request;
        const CustomListBox* list = listOf(widget_);
        if (!list || index_ >= list->getCount())
            return request;
        request.itemId = index_;
        request.itemData = list->getItemData(index_);
        if (ListOwner* owner = list->owner())
            owner->describeItem(request);
        return request;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return describe().text;
        if (t == QAccessible::Description)
            return describe().detail;
        return {};
    }

    QRect rect() const override
    {
        const CustomListBox* list = listOf(widget_);
        if (!list || index_ >= list->getCount())
            return {};
        // Rows are laid out from the top item down; the top item may be
        // scrolled within itself.
        const int top = std::max(list->topIndex(), 0);
        // Starting at minus the inset, heights are added for rows between the top row and this
        // one, or subtracted for rows above the top. For example, with top 2, inset 5 and rows of
        // height 20, row 4 gets y = -5 + 20 + 20 = 35, and row 1 gets -5 - 20 = -25.
        int y = -list->topInset();
        for (int i = top; i < index_; ++i)
            y += list->findItem(i)->height;
        for (int i = index_; i < top; ++i)
            y -= list->findItem(i)->height;
        const QWidget* viewport = list->viewport();
        return toGlobal(viewport, QRect(0, y, viewport->width(), list->findItem(index_)->height));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const CustomListBox* list = listOf(widget_);
        // A row that is gone reports only invalid, so a reader drops it.
        if (!list || index_ >= list->getCount()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = list->getCurSel() == index_;
        // Only the selected row can be focused, and only while the list has the keyboard.
        s.focused = s.selected && list->hasFocus();
        s.active = s.focused;
        // The viewport in screen coordinates, compared against the row's screen rect to tell when
        // it is scrolled out of view.
        const QRect shown(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
        s.invisible = !list->isVisible();
        s.offscreen = s.invisible || !rect().intersects(shown);
        // A negative expansion leaves the row out of tree states; 1 means expanded and 0 means
        // collapsed.
        const int expansion = describe().expansion;
        if (expansion >= 0) {
            s.expandable = true;
            s.expanded = expansion == 1;
            s.collapsed = expansion == 0;
        }
        return s;
    }

    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override {}
};

// A key, button or text a widget paints itself.
class PartChild : public VirtualChild {
public:
    using VirtualChild::VirtualChild;

    // Each call runs the parts callback again; an index past the end gives a default PaintedPart.
    PaintedPart part() const
    {
        const QList<PaintedPart> parts = widget_ ? partsOf(widget_) : QList<PaintedPart>{};
        return index_ < parts.size() ? parts[index_] : PaintedPart{};
    }
    bool isValid() const override { return widget_ && index_ < partsOf(widget_).size(); }
    QAccessible::Role role() const override { return part().role; }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return part().name;
        if (t == QAccessible::Description)
            return part().description;
        return {};
    }
    QRect rect() const override { return widget_ ? toGlobal(widget_, part().rect) : QRect(); }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!widget_)
            return s;
        const PaintedPart shown = part();
        s.invisible = !widget_->isVisible();
        s.disabled = !shown.enabled || !widget_->isEnabled();
        if (shown.selected) {
            s.selectable = true;
            s.selected = true;
            s.focused = widget_->hasFocus();
        }
        return s;
    }
    // Press is offered only when a press callback is registered and the part is a button or a list
    // item.
    QStringList actionNames() const override
    {
        auto found = registry().constFind(widget_);
        if (found == registry().constEnd() || !found->press ||
            (part().role != QAccessible::Button && part().role != QAccessible::ListItem))
            return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override
    {
        // Checks the same rules again, so a reader cannot press a part that actionNames did not
        // offer.
        if (name != pressAction() || !actionNames().contains(name))
            return;
        // value returns a copy of the entry, and its press gets this child's index into the
        // combined list of parts and texts.
        registry().value(widget_).press(index_);
    }
};

// The widget's own children first, then its virtual ones, each made once.
class HostAccessible : public QAccessibleWidget {
public:
    // Child indexes are the widget's own children first and then the virtual ones, so virtual
    // child i sits at own count + i.
    HostAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    // Deleting the host also deletes every virtual child interface it registered.
    ~HostAccessible() override
    {
        for (QAccessible::Id id : std::as_const(children_))
            QAccessible::deleteAccessibleInterface(id);
    }

    virtual int virtualCount() const = 0;
    virtual VirtualChild* makeChild(int index) const = 0;

    int childCount() const override { return QAccessibleWidget::childCount() + virtualCount(); }
    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        return virtualChild(index - own);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A virtual child of some other widget is not ours and gives -1.
        if (auto* virt = dynamic_cast<const VirtualChild*>(child))
            return virt->widget() == widget() ? QAccessibleWidget::childCount() + virt->index() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Virtual children are tested first, so a painted part on top of a child widget wins the
        // hit test. x and y are screen coordinates, like the children's rects.
        for (int i = 0; i < virtualCount(); ++i) {
            QAccessibleInterface* row = virtualChild(i);
            if (row && row->rect().contains(x, y))
                return row;
        }
        return QAccessibleWidget::childAt(x, y);
    }

    // Each index is made once and found again through its registered id. If Qt has deleted that
    // interface meanwhile, a new one is made and its id replaces the old one.
    QAccessibleInterface* virtualChild(int index) const
    {
        if (index < 0 || index >= virtualCount())
            return nullptr;
        auto found = children_.constFind(index);
        if (found != children_.constEnd())
            if (QAccessibleInterface* made = QAccessible::accessibleInterface(*found))
                return made;
        VirtualChild* made = makeChild(index);
        children_.insert(index, QAccessible::registerAccessibleInterface(made));
        return made;
    }

private:
    // Mutable because children are made lazily from const queries.
    mutable QHash<int, QAccessible::Id> children_;
};

// Moves the screen reader's focus onto the selected row when the list gets
// the keyboard, after Qt has announced the list itself.
class ListFocusFollower : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Queued so that it runs after the focus event is handled and Qt has announced the list.
        // By then the list may be gone or may have lost focus, which the lambda checks.
        if (event->type() == QEvent::FocusIn) {
            QPointer<CustomListBox> list = qobject_cast<CustomListBox*>(watched);
            QMetaObject::invokeMethod(
                this,
                [list] {
                    if (list && list->hasFocus())
                        announceListSelection(list, list->getCurSel());
                },
                Qt::QueuedConnection);
        }
        // Returns false, so the list still gets every event.
        return false;
    }
};

// One follower for the whole program, owned by the application. If it is deleted, the QPointer
// clears and the next call makes a new one.
ListFocusFollower* listFocusFollower()
{
    static QPointer<ListFocusFollower> follower;
    if (!follower)
        follower = new ListFocusFollower(QCoreApplication::instance());
    return follower;
}

class ListBoxAccessible : public HostAccessible {
public:
    explicit ListBoxAccessible(CustomListBox* list) : HostAccessible(list, QAccessible::List)
    {
        // Only when an application exists, since the follower is parented to it.
        if (QCoreApplication::instance())
            list->installEventFilter(listFocusFollower());
    }
    // The factory only builds this interface for a CustomListBox, so the cast holds.
    CustomListBox* list() const { return static_cast<CustomListBox*>(widget()); }

    // Only the rows: the scroll bar and viewport are the list's own business.
    int childCount() const override { return virtualCount(); }
    QAccessibleInterface* child(int index) const override { return virtualChild(index); }
    // Rows are the only children here, so a row's index is its child index with no offset.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        auto* row = dynamic_cast<const VirtualChild*>(child);
        return row && row->widget() == widget() ? row->index() : -1;
    }
    int virtualCount() const override { return list()->getCount(); }
    VirtualChild* makeChild(int index) const override { return new RowChild(list(), index); }

    // No focused row while the list lacks the keyboard or has no selection (-1).
    QAccessibleInterface* focusChild() const override
    {
        const int selected = list()->getCurSel();
        return list()->hasFocus() && selected >= 0 ? virtualChild(selected) : nullptr;
    }
    // A reader that moves the focus to the list brings its window forward.
    void doAction(const QString& name) override
    {
        // A disabled list ignores the request and falls through to the default handling.
        if (name == setFocusAction() && list()->isEnabled()) {
            list()->window()->activateWindow();
            list()->setFocus(Qt::OtherFocusReason);
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QString text(QAccessible::Text t) const override
    {
        // An empty list says why it is empty.
        if (t == QAccessible::Description && list()->getCount() == 0 && !list()->emptyText().isEmpty())
            return list()->emptyText();
        return QAccessibleWidget::text(t);
    }
};

// Exposes a widget's painted parts and named texts as its children, after its real child widgets.
class PaintedAccessible : public HostAccessible {
public:
    PaintedAccessible(QWidget* widget, QAccessible::Role role) : HostAccessible(widget, role) {}
    int virtualCount() const override { return static_cast<int>(partsOf(widget()).size()); }
    VirtualChild* makeChild(int index) const override { return new PartChild(widget(), index); }

    QString text(QAccessible::Text t) const override
    {
        // Windows, dialogs and alerts take their name from the accessible name, then the heading
        // text, then the title.
        if (t == QAccessible::Name && widget()->isWindow())
            return accessibleWindowName(widget());
        if (t == QAccessible::Name && (role() == QAccessible::Dialog || role() == QAccessible::AlertMessage))
            return accessibleWindowName(widget());
        return QAccessibleWidget::text(t);
    }
};

// An entry of a plain list of texts (the channel list, a long menu).
class EntryChild : public VirtualChild {
public:
    using VirtualChild::VirtualChild;
    // Null when the widget is gone, so item() and everything built on it give nothing.
    QListWidget* list() const { return qobject_cast<QListWidget*>(widget_.data()); }
    QListWidgetItem* item() const { return list() ? list()->item(index_) : nullptr; }

    bool isValid() const override { return item() != nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text t) const override
    {
        QListWidgetItem* entry = item();
        if (!entry)
            return {};
        if (t == QAccessible::Name)
            return popupEntryText(entry);
        if (t == QAccessible::Description)
            return entry->toolTip();
        return {};
    }
    QRect rect() const override
    {
        QListWidgetItem* entry = item();
        if (!entry)
            return {};
        // visualItemRect is in viewport coordinates, so the viewport is the widget mapped to the
        // screen.
        return toGlobal(list()->viewport(), list()->visualItemRect(entry));
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        QListWidgetItem* entry = item();
        if (!entry) {
            s.invalid = true;
            return s;
        }
        QListWidget* view = list();
        s.selectable = true;
        s.focusable = true;
        s.selected = entry->isSelected();
        // A hidden list has no focus, whatever its current entry.
        s.focused = view->isVisible() && view->hasFocus() && view->currentItem() == entry;
        s.active = s.focused;
        s.invisible = !view->isVisible() || entry->isHidden();
        // Offscreen when the entry is hidden or lies outside the viewport's visible area.
        s.offscreen = s.invisible || !view->viewport()->rect().intersects(view->visualItemRect(entry));
        s.disabled = !(entry->flags() & Qt::ItemIsEnabled);
        // The program's own checked role wins over Qt's check state; an entry with neither is not
        // checkable.
        if (const QVariant marked = entry->data(kCheckedEntryRole); marked.isValid()) {
            s.checkable = true;
            s.checked = marked.toBool();
        } else if (entry->data(Qt::CheckStateRole).isValid()) {
            s.checkable = true;
            s.checked = entry->checkState() == Qt::Checked;
        }
        return s;
    }
    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override {}
};

// Qt's own list reports its current entry focused even while the list is
// hidden; this one only while the list has the keyboard.
class EntryListAccessible : public HostAccessible {
public:
    explicit EntryListAccessible(QListWidget* list) : HostAccessible(list, QAccessible::List) {}
    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }
    int childCount() const override { return virtualCount(); }
    QAccessibleInterface* child(int index) const override { return virtualChild(index); }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        auto* entry = dynamic_cast<const VirtualChild*>(child);
        return entry && entry->widget() == widget() ? entry->index() : -1;
    }
    // Every row counts, hidden ones too; EntryChild marks hidden rows invisible.
    int virtualCount() const override { return list()->count(); }
    VirtualChild* makeChild(int index) const override { return new EntryChild(list(), index); }
    // Mirrors EntryChild::state: no focused entry while the list is hidden or lacks the keyboard.
    QAccessibleInterface* focusChild() const override
    {
        const int current = list()->currentRow();
        return list()->isVisible() && list()->hasFocus() && current >= 0 ? virtualChild(current) : nullptr;
    }
};

// A combo box named by what it is for. Qt's own names a combo box on Linux
// by its value and leaves the name to a label beside it; these combo boxes
// mostly have painted labels, or none.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // An editable box reports what is typed in its line edit; a fixed one reports its current
        // item.
        if (t == QAccessible::Value)
            return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        // With no accessible name set, the current text serves as the name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }
    // The popup view is always child 0; the line edit is child 1 only while the box is editable.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0 && box()->view())
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (box()->view() && child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // Expanded exactly while the popup view is visible, and collapsed otherwise.
        s.expanded = box()->view() && box()->view()->isVisible();
        s.collapsed = !s.expanded;
        s.editable = box()->isEditable();
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    // Both actions toggle the popup: they hide it if it is open and show it if not.
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            if (box()->view() && box()->view()->isVisible())
                box()->hidePopup();
            else
                box()->showPopup();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Whether anyone listens: a screen reader's bridge, or a test that switched
// accessibility on. Until then moves of the list make no events.
class Listening : public QAccessible::ActivationObserver {
public:
    // Qt calls this when accessibility turns on or off; on stays true until it turns off again.
    void accessibilityActiveChanged(bool active) override { on = active; }
    bool on = false;
};

Listening& listening()
{
    static Listening observer;
    return observer;
}

// A function set by setAccessibleEventSink that sees every raised event before Qt does.
AccessibleEventSink eventSink = nullptr;

bool anyoneListens()
{
    // True when Qt reports accessibility active, the observer has seen it turn on, or a sink is
    // set.
    return QAccessible::isActive() || listening().on || eventSink;
}

// The sink sees the event before Qt handles it, and only when a sink is set.
void raise(QAccessibleEvent& event)
{
    if (eventSink)
        eventSink(&event);
    QAccessible::updateAccessibility(&event);
}

QAccessibleInterface* programFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    // Only the most derived class: Qt keeps its own classes' interfaces.
    if (className != QLatin1StringView(object->metaObject()->className()))
        return nullptr;
    if (auto* list = qobject_cast<CustomListBox*>(widget))
        return new ListBoxAccessible(list);
    // Matched by name, so only a plain QListWidget gets this interface, not a subclass of it.
    if (className == u"QListWidget")
        return new EntryListAccessible(static_cast<QListWidget*>(widget));
    if (auto* box = qobject_cast<QComboBox*>(widget))
        return new ComboAccessible(box);
    if (qobject_cast<DeviceMessageBox*>(widget))
        return new PaintedAccessible(widget, QAccessible::AlertMessage);
    const bool registered = registry().contains(widget);
    // A dialog gets the painted interface when it is registered, is the program's own class (a
    // name not starting with Q), or is a plain QDialog.
    if (qobject_cast<QDialog*>(widget) && (registered || !className.startsWith(u'Q') || className == u"QDialog"))
        return new PaintedAccessible(widget, QAccessible::Dialog);
    if (registered) {
        const QAccessible::Role role = registry().value(widget).role;
        // A registered top-level window still on the default Client role is reported as a Window.
        return new PaintedAccessible(widget, widget->isWindow() && role == QAccessible::Client ? QAccessible::Window : role);
    }
    return nullptr;
}

}  // namespace

void installAccessibility()
{
    // Installing twice would register the factory and observer again; the flag makes later calls
    // do nothing.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(programFactory);
    QAccessible::installActivationObserver(&listening());
}

void setPaintedParts(QWidget* widget, std::function<QList<PaintedPart>()> parts, std::function<void(int)> press,
                     QAccessible::Role role)
{
    if (!widget)
        return;
    // Replaces the callbacks and role but keeps any texts already set.
    PaintedEntry& entry = entryOf(widget);
    entry.parts = std::move(parts);
    entry.press = std::move(press);
    entry.role = role;
}

void setPaintedText(QWidget* widget, const QString& key, const QString& text, const QRect& rect,
                    QAccessible::Role role)
{
    if (!widget)
        return;
    PaintedEntry& entry = entryOf(widget);
    // A key keeps its slot once made, so updating a text never shifts the indexes of later texts.
    // An empty text hides the slot from the children but keeps it.
    qsizetype at = entry.textKeys.indexOf(key);
    if (at < 0) {
        entry.textKeys.append(key);
        entry.texts.append(PaintedPart{});
        at = entry.texts.size() - 1;
    }
    PaintedPart& part = entry.texts[at];
    const bool renamed = part.name != text;
    part.name = text;
    part.rect = rect;
    part.role = role;
    // Only a real change of the heading text, and only while someone listens, raises NameChanged,
    // since the heading is what names the window.
    if (renamed && key == kHeadingKey && anyoneListens()) {
        QAccessibleEvent changed(widget, QAccessible::NameChanged);
        raise(changed);
    }
}

AccessibleEventSink setAccessibleEventSink(AccessibleEventSink sink)
{
    // Returns the previous sink so the caller can put it back.
    return std::exchange(eventSink, sink);
}

// Only texts with names, in the order their keys were first set; the same filter partsOf applies.
QList<PaintedPart> paintedTexts(const QWidget* widget)
{
    auto found = registry().constFind(widget);
    if (found == registry().constEnd())
        return {};
    QList<PaintedPart> texts;
    for (const PaintedPart& text : found->texts)
        if (!text.name.isEmpty())
            texts.append(text);
    return texts;
}

QString accessibleWindowName(const QWidget* window)
{
    if (!window)
        return {};
    // An accessible name of only whitespace is ignored, and the title is trimmed before it is
    // returned.
    if (!window->accessibleName().trimmed().isEmpty())
        return window->accessibleName();
    auto found = registry().constFind(window);
    if (found != registry().constEnd()) {
        const qsizetype at = found->textKeys.indexOf(kHeadingKey);
        if (at >= 0 && !found->texts[at].name.trimmed().isEmpty())
            return found->texts[at].name;
    }
    return window->windowTitle().trimmed();
}

void announcePaintedFocus(QWidget* widget, int part)
{
    if (!anyoneListens())
        return;
    QAccessibleInterface* host = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    const int parts = static_cast<int>(partsOf(widget).size());
    // Does nothing without an interface or when the part index is outside the painted parts.
    if (!host || part < 0 || part >= parts)
        return;
    // Focus while the widget has the keyboard, and Selection otherwise.
    QAccessibleEvent focus(widget, widget->hasFocus() ? QAccessible::Focus : QAccessible::Selection);
    // Painted parts are the last children, so their offset is childCount minus their number. For
    // example, 2 own children and 3 parts make 5 children, and part 1 is child 5 - 3 + 1 = 3.
    focus.setChild(host->childCount() - parts + part);
    raise(focus);
}

QString colourWords(const QColor& colour)
{
    // Exact 24-bit RGB values mapped to fixed names; any other colour is described by its three
    // channels.
    static const QHash<QRgb, const char16_t*> names = {
        {0xFF8080, u"светло-красный"}, {0xFFFF80, u"светло-жёлтый"}, {0x80FF80, u"светло-зелёный"},
        {0x00FF80, u"весенний зелёный"}, {0x80FFFF, u"светло-голубой"}, {0x0080FF, u"лазурный"},
        {0xFF80C0, u"розовый"}, {0xFF80FF, u"светло-пурпурный"}, {0xFF0000, u"красный"},
        {0xFFFF00, u"жёлтый"}, {0x80FF00, u"салатовый"}, {0x00FF40, u"изумрудный"},
        {0x00FFFF, u"голубой"}, {0x0080C0, u"морская волна"}, {0x8080C0, u"серо-синий"},
        {0xFF00FF, u"пурпурный"}, {0x804040, u"буро-красный"}, {0xFF8040, u"коралловый"},
        {0x00FF00, u"зелёный"}, {0x008080, u"сине-зелёный"}, {0x004080, u"тёмно-лазурный"},
        {0x8080FF, u"светло-синий"}, {0x800040, u"тёмно-малиновый"}, {0xFF0080, u"малиновый"},
        {0x800000, u"тёмно-красный"}, {0xFF8000, u"оранжевый"}, {0x008000, u"тёмно-зелёный"},
        {0x008040, u"хвойный"}, {0x0000FF, u"синий"}, {0x0000A0, u"густо-синий"},
        {0x800080, u"фиолетовый"}, {0x8000FF, u"сине-фиолетовый"}, {0x400000, u"бордовый"},
        {0x804000, u"коричневый"}, {0x004000, u"очень тёмный зелёный"}, {0x004040, u"тёмно-бирюзовый"},
        {0x000080, u"тёмно-синий"}, {0x000040, u"чёрно-синий"}, {0x400040, u"тёмно-фиолетовый"},
        {0x400080, u"индиго"}, {0x000000, u"чёрный"}, {0x808000, u"оливковый"},
        {0x808040, u"хаки"}, {0x808080, u"серый"}, {0x408080, u"серо-бирюзовый"},
        {0xC0C0C0, u"светло-серый"}, {0x404040, u"тёмно-серый"}, {0xFFFFFF, u"белый"},
    };
    // Alpha is masked off, so a semi-transparent colour finds the same name as the opaque one.
    const QRgb rgb = colour.rgb() & 0xFFFFFF;
    if (const char16_t* name = names.value(rgb))
        return QString::fromUtf16(name);
    // Each channel is printed in the 0 to 255 range that QColor's red, green and blue return.
    return QStringLiteral("красный %1, зелёный %2, синий %3").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// Raises Selection for the row always, and Focus as well only while the list has the keyboard. The
// index is used as the child index directly, which fits the list hosts whose rows are their only
// children.
void announceListSelection(QWidget* list, int index)
{
    if (!list || index < 0 || !anyoneListens())
        return;
    QAccessibleEvent selection(list, QAccessible::Selection);
    selection.setChild(index);
    raise(selection);
    if (list->hasFocus()) {
        QAccessibleEvent focus(list, QAccessible::Focus);
        focus.setChild(index);
        raise(focus);
    }
}
