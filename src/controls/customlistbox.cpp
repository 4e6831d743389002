#include "controls/customlistbox.h"

#include "controls/accessibility.h"
#include "controls/devicescreen.h"
#include "controls/drawing.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

CustomListBox::CustomListBox(ListOwner* owner, QWidget* parent, int controlId)
    : QAbstractScrollArea(parent), owner_(owner), controlId_(controlId)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    QPalette white = viewport()->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(white);

    QScrollBar* bar = verticalScrollBar();
    // The device style gives the bar its width at every scale, so the
    // scroll area lays it out whole.
    bar->setStyle(deviceStyle());
    bar->setTracking(false);  // no live scrolling while the thumb is dragged
    connect(bar, &QScrollBar::actionTriggered, this, &CustomListBox::scrollBarAction);
    connect(bar, &QScrollBar::sliderReleased, this, &CustomListBox::thumbReleased);
    updateScroll();
}

CustomListBox::~CustomListBox() = default;

int CustomListBox::offsetOf(int index) const
{
    int offset = 0;
    for (int i = 0; i < index && i < static_cast<int>(items_.size()); ++i)
        offset += items_[i].height;
    return offset;
}

int CustomListBox::scrollPosition() const
{
    return top_ < 0 ? 0 : offsetOf(top_) + inset_;
}

int CustomListBox::maxInset() const
{
    if (top_ < 0 || top_ >= static_cast<int>(items_.size()))
        return 0;
    return std::max(0, items_[top_].height - clientHeight());
}

int CustomListBox::lineStep() const
{
    return lineStep_ > 0 ? lineStep_ : std::max(1, fontMetrics().lineSpacing());
}

bool CustomListBox::scrollInside(int delta)
{
    const int moved = std::clamp(inset_ + delta, 0, maxInset());
    if (moved == inset_)
        return false;
    inset_ = moved;
    return true;
}

void CustomListBox::measure(ListItem& item, int itemId)
{
    MeasureItemRequest request;
    request.itemId = itemId;
    request.itemData = item.data;
    item.index = itemId;
    if (owner_ && owner_->measureItem(request)) {
        item.index = request.itemId;
        item.height = request.itemHeight;
        item.width = controlWidth() - scrollBarWidth_;
        item.rect.right = item.rect.left + item.width;
        item.rect.bottom = item.rect.top + item.height;
        contentHeight_ += item.height;
    }
    if (contentHeight_ > clientHeight() && scrollBarWidth_ == 0) {
        scrollBarWidth_ = deviceScrollBarWidth();
        verticalScrollBar()->setFixedWidth(scrollBarWidth_);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        refit();
    }
}

void CustomListBox::refit()
{
    for (ListItem& item : items_) {
        item.width = controlWidth() - scrollBarWidth_;
        item.rect.right = item.rect.left + item.width;
    }
}

int CustomListBox::addString(quintptr data)
{
    ListItem item;
    item.data = data;
    item.rect.top = items_.empty() ? 0 : items_.back().rect.bottom;
    items_.push_back(item);
    measure(items_.back(), static_cast<int>(items_.size()) - 1);
    top_ = 0;
    inset_ = 0;
    updateScroll();
    return static_cast<int>(items_.size()) - 1;
}

int CustomListBox::insertString(int index, quintptr data)
{
    if (items_.empty() || index > static_cast<int>(items_.size()) - 1)
        return addString(data);
    index = std::max(index, 0);
    ListItem item;
    item.data = data;
    item.rect.top = index == 0 ? 0 : items_[index - 1].rect.bottom;
    items_.insert(items_.begin() + index, item);
    measure(items_[index], index);
    for (size_t i = static_cast<size_t>(index) + 1; i < items_.size(); ++i)
        items_[i].index = static_cast<int>(i);
    if (selected_ >= index)
        ++selected_;  // the selected record stays selected
    top_ = 0;
    inset_ = 0;
    updateScroll();
    return index;
}

int CustomListBox::deleteString(int index)
{
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return kError;
    contentHeight_ -= items_[index].height;
    items_.erase(items_.begin() + index);
    for (size_t i = static_cast<size_t>(index); i < items_.size(); ++i)
        items_[i].index = static_cast<int>(i);
    top_ = items_.empty() ? -1 : 0;
    inset_ = 0;
    selected_ = -1;
    if (items_.empty())
        contentHeight_ = 0;
    updateScroll();
    return static_cast<int>(items_.size());
}

int CustomListBox::resetContent()
{
    items_.clear();
    contentHeight_ = 0;
    scrollBarWidth_ = 0;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    top_ = -1;
    inset_ = 0;
    selected_ = -1;
    viewport()->update();
    updateScroll();
    return 1;
}

void CustomListBox::repaintRows(int fromTop, int toBottom)
{
    if (toBottom > fromTop)
        viewport()->update(QRect(0, fromTop, viewport()->width(), toBottom - fromTop));
}

int CustomListBox::setCurSel(int index)
{
    const int count = static_cast<int>(items_.size());
    if (index < 0 || index > count - 1) {
        if (selected_ >= 0) {
            const ItemRect& r = items_[selected_].rect;
            repaintRows(r.top, r.bottom);
        }
        selected_ = -1;
        return kError;
    }
    if (index == selected_)
        return index;
    const int previous = selected_;
    selected_ = index;
    announceListSelection(this, index);

    if (index < top_) {
        top_ = index;
        inset_ = 0;
        viewport()->update();
        updateScroll();
        return index;
    }
    if (index > top_) {
        int oldTop = top_;
        int sum = -inset_;
        for (int i = top_; i <= index; ++i)
            sum += items_[i].height;
        while (sum >= clientHeight() && top_ != index) {
            sum -= items_[top_].height - inset_;
            inset_ = 0;
            ++top_;
        }
        if (top_ != oldTop) {
            viewport()->update();
            updateScroll();
            return index;
        }
    }
    const ItemRect& now = items_[index].rect;
    if (previous >= 0) {
        const ItemRect& before = items_[previous].rect;
        repaintRows(std::min(before.top, now.top), std::max(before.bottom, now.bottom));
    } else {
        repaintRows(now.top, now.bottom);
    }
    updateScroll();
    return index;
}

int CustomListBox::getSel(int index) const
{
    return index >= 0 && index == selected_ ? 1 : 0;
}

int CustomListBox::getCurSel() const
{
    return selected_;
}

int CustomListBox::getText(int index, quintptr* data) const
{
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return kError;
    if (data)
        *data = items_[index].data;
    return 0;
}

int CustomListBox::getCount() const
{
    return static_cast<int>(items_.size());
}

int CustomListBox::setTopIndex(int index)
{
    if (items_.empty())
        return 0;
    if (contentHeight_ <= clientHeight()) {
        top_ = 0;
    } else {
        // Skip while the rest still fills the page, so the last page is full.
        int current = 0, rest = contentHeight_;
        const int last = static_cast<int>(items_.size()) - 1;
        while (current < index && current < last && rest - items_[current].height >= clientHeight()) {
            rest -= items_[current].height;
            ++current;
        }
        top_ = current;
    }
    inset_ = 0;
    viewport()->update();
    updateScroll();
    return 0;
}

int CustomListBox::getItemRect(int index, ItemRect* rect) const
{
    if (rect && index >= 0 && index < static_cast<int>(items_.size()))
        *rect = items_[index].rect;
    return 0;
}

quintptr CustomListBox::getItemData(int index) const
{
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].data : 0;
}

const ListItem* CustomListBox::findItem(int index) const
{
    return index >= 0 && index < static_cast<int>(items_.size()) ? &items_[index] : nullptr;
}

void CustomListBox::endBatch()
{
    if (batch_ > 0 && --batch_ == 0 && barDirty_)
        updateScroll();
}

void CustomListBox::updateScroll()
{
    if (batch_ > 0) {
        barDirty_ = true;
        return;
    }
    barDirty_ = false;
    inset_ = std::min(inset_, maxInset());  // the page may have grown
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(clientHeight(), 1));
    bar->setSingleStep(1);
    bar->setRange(0, std::max(0, contentHeight_ - clientHeight()));
    bar->setSliderPosition(scrollPosition());
    bar->setValue(scrollPosition());
    bar->update();
}

void CustomListBox::vscroll(int code, int thumbPosition)
{
    if (items_.empty())
        return;
    const int count = static_cast<int>(items_.size());
    const int maximum = contentHeight_ - 1;
    const int page = clientHeight();
    const int position = scrollPosition();
    switch (code) {
    // A top row taller than the page scrolls within itself first; coming
    // back up into such a row shows its last lines.
    case LineUp:
        if (scrollInside(-lineStep()))
            break;
        if (top_ > 0) {
            --top_;
            inset_ = maxInset();
        }
        break;
    case LineDown:
        if (scrollInside(lineStep()))
            break;
        if (position >= maximum - page || top_ == count - 1)
            return;
        ++top_;
        inset_ = 0;
        break;
    case PageUp:
        if (inset_ > 0) {
            scrollInside(-page);
        } else if (position < page) {
            top_ = 0;
        } else {
            int sum = 0;
            while (top_ > 0 && sum < page)
                sum += items_[--top_].height;
            inset_ = std::clamp(sum - page, 0, maxInset());
        }
        break;
    case PageDown: {
        if (scrollInside(page))
            break;
        int sum = -inset_, current = top_, reached = top_;
        while (current + 1 < count) {
            sum += items_[current].height;
            reached = current;
            if (sum >= page)
                break;
            ++current;
        }
        if (reached != top_) {
            top_ = reached;
            inset_ = 0;
        }
        break;
    }
    case ThumbPosition: {
        int offset = offsetOf(top_);
        if (thumbPosition > position) {
            while (top_ < count - 1 && offset + items_[top_].height < thumbPosition)
                offset += items_[top_++].height;
        } else if (thumbPosition < position) {
            while (top_ > 0 && offset > thumbPosition)
                offset -= items_[--top_].height;
        }
        inset_ = std::clamp(thumbPosition - offset, 0, maxInset());
        break;
    }
    case EndScroll:
        viewport()->update();
        return;
    default:
        return;
    }
    updateScroll();
}

void CustomListBox::keyDown(int key)
{
    const int count = static_cast<int>(items_.size());
    auto scrolledInside = [this](int delta) {
        if (!scrollInside(delta))
            return false;
        viewport()->update();
        updateScroll();
        return true;
    };
    if (key == Qt::Key_Up) {
        // The lines of a tall selected row come first.
        if (selected_ >= 0 && selected_ == top_ && scrolledInside(-lineStep()))
            return;
        setCurSel(selected_ > 0 ? selected_ - 1 : 0);
    } else if (key == Qt::Key_Down) {
        if (count == 0)
            return;
        if (selected_ >= 0 && items_[selected_].height > clientHeight()) {
            if (selected_ != top_ && items_[selected_].rect.bottom > clientHeight()) {
                // Bring the tall row up, so that its lines can follow.
                top_ = selected_;
                inset_ = 0;
                viewport()->update();
                updateScroll();
                return;
            }
            if (selected_ == top_ && scrolledInside(lineStep()))
                return;
        }
        if (selected_ < 0)
            setCurSel(0);
        else if (selected_ < count - 1)
            setCurSel(selected_ + 1);
    } else if (count > 0 && (key == Qt::Key_Home || key == Qt::Key_End)) {
        setCurSel(key == Qt::Key_Home ? 0 : count - 1);
        if (key == Qt::Key_Home)
            setTopIndex(0);
    } else if (count > 0 && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // A page of rows from the selected one, at least one row.
        const int step = key == Qt::Key_PageDown ? 1 : -1;
        int target = selected_ < 0 ? 0 : selected_;
        int used = items_[target].height;
        while (target + step >= 0 && target + step < count) {
            const int next = items_[target + step].height;
            if (target != selected_ && used + next > clientHeight())
                break;
            used += next;
            target += step;
        }
        setCurSel(target);
    }
}

int CustomListBox::lbuttonDown(int, int y)
{
    if (top_ < 0)
        return -1;
    int bottom = -inset_;
    for (int i = top_; i < static_cast<int>(items_.size()); ++i) {
        bottom += items_[i].height;
        if (y <= bottom) {
            setCurSel(i);
            return i;
        }
    }
    return -1;
}

void CustomListBox::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (top_ < 0) {
        painter.fillRect(viewport()->rect(), Qt::white);
        if (!emptyText_.isEmpty()) {
            painter.setFont(font());
            painter.setPen(QColor(0x60, 0x66, 0x70));
            painter.drawText(emptyTextRect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
        }
        return;
    }
    // Every paint walks from the top item to the bottom edge.
    int y = -inset_;
    for (int i = top_; i < static_cast<int>(items_.size()) && y < clientHeight(); ++i) {
        ListItem& item = items_[i];
        item.rect.top = y;
        item.rect.bottom = y + item.height;
        DrawItemRequest request;
        request.painter = &painter;
        request.rect = QRect(item.rect.left, item.rect.top, item.rect.right - item.rect.left, item.height);
        request.selected = i == selected_;
        request.itemId = i;
        request.itemData = item.data;
        painter.save();
        if (owner_)
            owner_->drawItem(request);
        painter.restore();
        y = item.rect.bottom;
    }
    if (y < clientHeight())
        painter.fillRect(QRect(0, y, controlWidth(), clientHeight() - y), Qt::white);
}

void CustomListBox::setEmptyText(const QString& text)
{
    if (text != emptyText_) {
        emptyText_ = text;
        if (items_.empty())
            viewport()->update();
    }
}

QRect CustomListBox::emptyTextRect() const
{
    const int margin = 8 * uiScale();
    QRect area = viewport()->rect().adjusted(margin, 2 * margin, -margin, -margin);
    QRect used = QFontMetrics(font()).boundingRect(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
    return used.intersected(area);
}

void CustomListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    QPoint at = event->position().toPoint();
    int index = lbuttonDown(at.x(), at.y());
    if (index >= 0)
        emit tapped(index);
}

void CustomListBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            break;
        keyDown(event->key());
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CustomListBox::wheelEvent(QWheelEvent* event)
{
    int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    for (int i = 0; i < std::abs(steps); ++i)
        vscroll(steps > 0 ? LineUp : LineDown);
    vscroll(EndScroll);
    event->accept();
}

void CustomListBox::scrollBarAction(int action)
{
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = LineDown; break;
    case QAbstractSlider::SliderSingleStepSub: code = LineUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = PageDown; break;
    case QAbstractSlider::SliderPageStepSub: code = PageUp; break;
    default: return;  // thumb tracking and the rest are ignored
    }
    vscroll(code);
    verticalScrollBar()->setSliderPosition(scrollPosition());
    vscroll(EndScroll);
}

void CustomListBox::thumbReleased()
{
    vscroll(ThumbPosition, verticalScrollBar()->sliderPosition());
    vscroll(EndScroll);
}
