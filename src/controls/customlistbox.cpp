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
#include <limits>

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

int CustomListBox::estimate() const
{
    if (measuredCount_ == 0)
        return lineStep();
    return static_cast<int>((measuredSum_ + measuredCount_ / 2) / measuredCount_);
}

int CustomListBox::guessAt(int index) const
{
    const ListItem& item = items_[static_cast<size_t>(index)];
    return item.measured ? item.height : estimate();
}

int CustomListBox::contentHeight() const
{
    const long long rest = static_cast<long long>(items_.size()) - measuredCount_;
    const long long total = measuredSum_ + (rest > 0 ? rest * estimate() : 0);
    return static_cast<int>(std::min<long long>(total, std::numeric_limits<int>::max()));
}

ListItem& CustomListBox::rowAt(int index) const
{
    ListItem& item = items_[static_cast<size_t>(index)];
    if (!item.measured)
        measure(item, index);
    return item;
}

const ListItem& CustomListBox::placed(int index) const
{
    ListItem& item = rowAt(index);
    if (top_ < 0)
        return item;
    // Rows are often asked for in order (a reader's or a view's walk down
    // from the top): the last place found is where the next walk starts.
    int from = top_, y = -inset_;
    if (place_.valid && place_.top == top_ && place_.inset == inset_ && place_.index <= index) {
        from = place_.index;
        y = place_.y;
    } else if (index < top_) {
        for (int i = index; i < top_; ++i)
            y -= heightAt(i);
        from = index;
    }
    for (int i = from; i < index; ++i)
        y += heightAt(i);
    place_ = Place{true, top_, inset_, index, y};
    item.rect.top = y;
    item.rect.bottom = y + item.height;
    return item;
}

bool CustomListBox::shownRect(int index, ItemRect& rect) const
{
    if (top_ < 0 || index < top_)
        return false;
    int y = -inset_;
    for (int i = top_; i < static_cast<int>(items_.size()) && y < clientHeight(); ++i) {
        const int height = heightAt(i);
        if (i == index) {
            rect = items_[i].rect;
            rect.top = y;
            rect.bottom = y + height;
            return true;
        }
        y += height;
    }
    return false;
}

// Rows above the top that were never measured count at the estimate: the
// position is the scroll bar's, not a place rows are drawn at.
int CustomListBox::offsetOf(int index) const
{
    const int end = std::min(index, static_cast<int>(items_.size()));
    long long offset = 0;
    int unmeasured = 0;
    for (int i = 0; i < end; ++i) {
        if (items_[i].measured)
            offset += items_[i].height;
        else
            ++unmeasured;
    }
    if (unmeasured > 0)
        offset += static_cast<long long>(unmeasured) * estimate();
    return static_cast<int>(std::min<long long>(offset, std::numeric_limits<int>::max()));
}

int CustomListBox::scrollPosition() const
{
    return top_ < 0 ? 0 : offsetOf(top_) + inset_;
}

int CustomListBox::maxInset() const
{
    if (top_ < 0 || top_ >= static_cast<int>(items_.size()))
        return 0;
    return std::max(0, heightAt(top_) - clientHeight());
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

void CustomListBox::measure(ListItem& item, int itemId) const
{
    MeasureItemRequest request;
    request.itemId = itemId;
    request.itemData = item.data;
    item.index = itemId;
    item.measured = true;
    if (owner_ && owner_->measureItem(request)) {
        item.index = request.itemId;
        item.height = request.itemHeight;
        item.width = controlWidth() - scrollBarWidth_;
        item.rect.right = item.rect.left + item.width;
        item.rect.bottom = item.rect.top + item.height;
    }
    measuredSum_ += item.height;
    ++measuredCount_;
    // Rows measured outside a scroll (asked for by a reader, say) refine
    // the range once the event loop runs again.
    if (!rangePosted_) {
        rangePosted_ = true;
        auto* self = const_cast<CustomListBox*>(this);
        QMetaObject::invokeMethod(
            self,
            [self] {
                self->rangePosted_ = false;
                self->updateScroll();
            },
            Qt::QueuedConnection);
    }
}

bool CustomListBox::fitsPage()
{
    const int count = static_cast<int>(items_.size());
    while (measuredSum_ <= clientHeight() && scanned_ < count)
        rowAt(scanned_++);
    return measuredSum_ <= clientHeight();
}

void CustomListBox::settleScrollBar()
{
    if (scrollBarWidth_ != 0 || fitsPage())
        return;
    scrollBarWidth_ = deviceScrollBarWidth();
    verticalScrollBar()->setFixedWidth(scrollBarWidth_);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    refit();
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
    item.index = static_cast<int>(items_.size());
    item.rect.top = items_.empty() ? 0 : items_.back().rect.bottom;
    item.rect.bottom = item.rect.top;
    item.width = controlWidth() - scrollBarWidth_;
    item.rect.right = item.rect.left + item.width;
    items_.push_back(item);
    place_.valid = false;
    // A batch settles the bar at its end, once.
    if (batch_ == 0)
        settleScrollBar();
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
    item.index = index;
    item.rect.top = index == 0 ? 0 : items_[index - 1].rect.bottom;
    item.rect.bottom = item.rect.top;
    item.width = controlWidth() - scrollBarWidth_;
    item.rect.right = item.rect.left + item.width;
    items_.insert(items_.begin() + index, item);
    place_.valid = false;
    scanned_ = std::min(scanned_, index);
    for (size_t i = static_cast<size_t>(index) + 1; i < items_.size(); ++i)
        items_[i].index = static_cast<int>(i);
    if (batch_ == 0)
        settleScrollBar();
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
    if (items_[index].measured) {
        measuredSum_ -= items_[index].height;
        --measuredCount_;
    }
    if (index < scanned_)
        --scanned_;
    items_.erase(items_.begin() + index);
    place_.valid = false;
    for (size_t i = static_cast<size_t>(index); i < items_.size(); ++i)
        items_[i].index = static_cast<int>(i);
    top_ = items_.empty() ? -1 : 0;
    inset_ = 0;
    selected_ = -1;
    if (items_.empty()) {
        measuredSum_ = 0;
        measuredCount_ = 0;
        scanned_ = 0;
    }
    updateScroll();
    return static_cast<int>(items_.size());
}

int CustomListBox::resetContent()
{
    items_.clear();
    place_.valid = false;
    measuredSum_ = 0;
    measuredCount_ = 0;
    scanned_ = 0;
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
        ItemRect r;
        if (selected_ >= 0 && shownRect(selected_, r))
            repaintRows(r.top, r.bottom);
        selected_ = -1;
        return kError;
    }
    if (index == selected_)
        return index;
    const int previous = selected_;
    selected_ = index;

    bool scrolled = false;
    if (index < top_) {
        top_ = index;
        inset_ = 0;
        scrolled = true;
    } else if (index > top_) {
        // The new top is the first row from which the rows down to the
        // selected one end above the page's bottom (the selected row itself
        // when it is that high). Walked up from the selected row, so only
        // rows that will show are measured.
        const int page = clientHeight();
        int top = index;
        int sum = heightAt(index);
        while (top > top_) {
            const int above = heightAt(top - 1) - (top - 1 == top_ ? inset_ : 0);
            if (sum + above >= page)
                break;
            sum += above;
            --top;
        }
        if (top != top_) {
            top_ = top;
            inset_ = 0;
            scrolled = true;
        }
    }
    if (scrolled) {
        viewport()->update();
    } else {
        // Only rows on the page need painting again.
        ItemRect now, before;
        const bool nowShown = shownRect(index, now);
        const bool beforeShown = previous >= 0 && shownRect(previous, before);
        if (nowShown && beforeShown)
            repaintRows(std::min(before.top, now.top), std::max(before.bottom, now.bottom));
        else if (nowShown)
            repaintRows(now.top, now.bottom);
        else if (beforeShown)
            repaintRows(before.top, before.bottom);
    }
    updateScroll();
    // Told once the row is in view: a screen reader asking where the row is
    // then walks the page shown, not every row from the old top.
    announceListSelection(this, index);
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
    const int page = clientHeight();
    const int last = static_cast<int>(items_.size()) - 1;
    if (index <= 0 || fitsPage()) {
        top_ = 0;
    } else {
        // The row asked for, unless the rest from it no longer fills the
        // page: then the last row from which the rest does, so the last page
        // is full. Only the rows of the page shown are measured.
        int current = std::min(index, last);
        int rest = 0;
        for (int i = current; i <= last && rest < page; ++i)
            rest += heightAt(i);
        while (rest < page && current > 0)
            rest += heightAt(--current);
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
        *rect = placed(index).rect;
    return 0;
}

quintptr CustomListBox::getItemData(int index) const
{
    return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index].data : 0;
}

const ListItem* CustomListBox::findItem(int index) const
{
    return index >= 0 && index < static_cast<int>(items_.size()) ? &placed(index) : nullptr;
}

void CustomListBox::endBatch()
{
    if (batch_ > 0 && --batch_ == 0) {
        settleScrollBar();
        if (barDirty_)
            updateScroll();
    }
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
    bar->setRange(0, std::max(0, contentHeight() - clientHeight()));
    bar->setSliderPosition(scrollPosition());
    bar->setValue(scrollPosition());
    bar->update();
}

void CustomListBox::vscroll(int code, int thumbPosition)
{
    if (items_.empty())
        return;
    const int count = static_cast<int>(items_.size());
    const int page = clientHeight();
    // How far the rows from the top reach below the page's top, walked only
    // until the page is filled by more than `enough`.
    auto reachFromTop = [this, count](int enough) {
        int reach = -inset_;
        for (int i = top_; i < count && reach <= enough; ++i)
            reach += heightAt(i);
        return reach;
    };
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
        // Not past the position a page above the end.
        if (reachFromTop(page + 1) <= page + 1 || top_ == count - 1)
            return;
        ++top_;
        inset_ = 0;
        break;
    case PageUp:
        if (inset_ > 0) {
            scrollInside(-page);
            break;
        }
        {
            int above = 0;
            for (int i = top_ - 1; i >= 0 && above < page; --i)
                above += heightAt(i);
            if (above < page) {
                top_ = 0;
                break;
            }
            int sum = 0;
            while (top_ > 0 && sum < page)
                sum += heightAt(--top_);
            inset_ = std::clamp(sum - page, 0, maxInset());
        }
        break;
    case PageDown: {
        if (scrollInside(page))
            break;
        int sum = -inset_, current = top_, reached = top_;
        while (current + 1 < count) {
            sum += heightAt(current);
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
        // The thumb stands among estimated heights where rows were never
        // measured. At the bottom of its range it means the end, so the last
        // page of rows is measured first and decides; a thumb that leaves
        // the page short of rows (the end was lower than estimated) means
        // the end too.
        auto follow = [this, count](int thumb) {
            const int position = scrollPosition();
            int offset = offsetOf(top_);
            if (thumb > position) {
                // A row that ends where the thumb stands is passed, so the
                // thumb at the bottom shows the last row whole.
                while (top_ < count - 1 && offset + guessAt(top_) <= thumb)
                    offset += guessAt(top_++);
            } else if (thumb < position) {
                while (top_ > 0 && offset > thumb)
                    offset -= guessAt(--top_);
            }
            inset_ = std::clamp(thumb - offset, 0, maxInset());
        };
        int bottom = std::max(0, contentHeight() - page);
        if (thumbPosition < bottom) {
            follow(thumbPosition);
            if (reachFromTop(page) >= page)
                break;
            thumbPosition = bottom;
        }
        int below = 0;
        for (int i = count - 1; i >= 0 && below <= page; --i)
            below += heightAt(i);
        const int overshoot = thumbPosition - bottom;
        bottom = std::max(0, contentHeight() - page);
        follow(bottom + overshoot);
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
        if (selected_ >= 0 && heightAt(selected_) > clientHeight()) {
            if (selected_ != top_ && placed(selected_).rect.bottom > clientHeight()) {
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
        int used = heightAt(target);
        while (target + step >= 0 && target + step < count) {
            const int next = heightAt(target + step);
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
        bottom += heightAt(i);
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
    // Every paint walks from the top item to the bottom edge; rows coming
    // into view for the first time are measured here.
    const int measuredBefore = measuredCount_;
    int y = -inset_;
    for (int i = top_; i < static_cast<int>(items_.size()) && y < clientHeight(); ++i) {
        ListItem& item = rowAt(i);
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
    // Their heights refine the scroll range.
    if (measuredCount_ != measuredBefore)
        updateScroll();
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
