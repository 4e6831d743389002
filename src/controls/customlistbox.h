// CustomListBox: the scrolling owner-drawn list under every listing. It holds
// items of varying height, each with one data word of its owner's, asks the
// owner to measure and draw them, keeps one selection, and scrolls item by
// item. A row taller than the page scrolls within itself, by the line, so
// every line of it can be brought into view. The operations keep the
// list-box message names and results.
//
// Rows are measured when first needed (shown, walked over by a key or a
// scroll, asked for), not when added: a list of tens of thousands of rows
// measures a screenful. Rows not measured yet count at the average height of
// the measured ones in the scroll range and position only; wherever rows are
// shown or keys and pages decide, their own heights are used.
#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <vector>

class QPainter;

// An item's row in control-client pixels; right = left + width.
struct ItemRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct ListItem {
    quintptr data = 0;
    ItemRect rect;
    int index = 0;
    int height = 0;
    int width = 0;
    bool measured = false;  // the owner has been asked for its height
};

struct MeasureItemRequest {
    int itemId = 0;
    quintptr itemData = 0;
    int itemHeight = 0;  // the owner's answer
};

struct DrawItemRequest {
    QPainter* painter = nullptr;
    QRect rect;
    bool selected = false;
    int itemId = 0;
    quintptr itemData = 0;
    int controlId = 1;
    int action = 1;  // draw the entire item
};

// What a row says to a screen reader: the owner's words for what it shows.
struct DescribeItemRequest {
    int itemId = 0;
    quintptr itemData = 0;
    QString text;        // the owner's answer
    QString detail;      // more of it, read after the name (a reminder set)
    int expansion = -1;  // a row that opens: 0 closed, 1 open; -1 one that doesn't
};

// The owner of a list: measures and draws its rows.
class ListOwner {
public:
    virtual ~ListOwner() = default;
    // Writes the row's height in pixels; false leaves the row 0 high. Asked
    // once per row, when the row is first needed rather than when added.
    virtual bool measureItem(MeasureItemRequest& request) = 0;
    // Draws the whole row, background included.
    virtual void drawItem(const DrawItemRequest& request) = 0;
    // Says what the row shows, from the data it is drawn from; false when
    // the owner has no words for it.
    virtual bool describeItem(DescribeItemRequest&) { return false; }
};

class CustomListBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kNoMemory = -2;
    static constexpr int kError = -1;
    static constexpr int kControlId = 106;

    // Scroll codes of vscroll.
    enum ScrollCode { LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3, ThumbPosition = 4, ThumbTrack = 5,
                      Top = 6, Bottom = 7, EndScroll = 8 };

    explicit CustomListBox(ListOwner* owner, QWidget* parent = nullptr, int controlId = kControlId);
    ~CustomListBox() override;

    int addString(quintptr data);                   // LB_ADDSTRING
    int insertString(int index, quintptr data);     // LB_INSERTSTRING
    int deleteString(int index);                    // LB_DELETESTRING
    int resetContent();                             // LB_RESETCONTENT
    int setCurSel(int index);                       // LB_SETCURSEL
    int getSel(int index) const;                    // LB_GETSEL
    int getCurSel() const;                          // LB_GETCURSEL
    int getText(int index, quintptr* data) const;   // LB_GETTEXT: 0 stored, -1 out of range
    int getCount() const;                           // LB_GETCOUNT
    int setTopIndex(int index);                     // LB_SETTOPINDEX
    // The two below measure the row if it was not measured yet, and give
    // its rectangle where it lies from the top item (above it, negative).
    int getItemRect(int index, ItemRect* rect) const;  // LB_GETITEMRECT
    quintptr getItemData(int index) const;          // LB_GETITEMDATA
    const ListItem* findItem(int index) const;      // CLM_FINDITEM
    void updateScroll();                            // CLM_UPDATESCROLL
    void refit();                                   // CLM_REFIT
    void setRedraw(bool) {}                         // WM_SETREDRAW: no effect
    // While a batch of many adds runs, the scroll bar is set once at its end.
    void beginBatch() { ++batch_; }
    void endBatch();
    void vscroll(int code, int thumbPosition = 0);  // WM_VSCROLL
    void keyDown(int key);                          // WM_KEYDOWN (Qt key codes)
    int lbuttonDown(int x, int y);                  // WM_LBUTTONDOWN: the tapped index or -1

    ListOwner* owner() const { return owner_; }
    int topIndex() const { return top_; }
    // How far the top item is scrolled within itself: above 0 only while it
    // is taller than the page.
    int topInset() const { return inset_; }
    // The step of a line within a tall row (the list font's line spacing
    // unless set).
    void setLineStep(int pixels) { lineStep_ = pixels; }
    int lineStep() const;
    // The rows' heights together; rows not measured yet count at the average
    // of the measured ones.
    int contentHeight() const;
    // How many rows have been measured (rows are measured as they are needed).
    int measuredCount() const { return measuredCount_; }
    int scrollBarWidth() const { return scrollBarWidth_; }
    // One page: the client area's height.
    int clientHeight() const { return height(); }
    // The width of the control's window rectangle.
    int controlWidth() const { return width(); }
    // The scroll position: the heights of the items above the top item.
    int scrollPosition() const;
    // A hint drawn in the list's font while it has no rows.
    void setEmptyText(const QString& text);
    const QString& emptyText() const { return emptyText_; }
    // Where the hint is drawn, wrapped to its width.
    QRect emptyTextRect() const;

signals:
    // A tap or key changed the selection (for owners that follow it).
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int, int) override {}

private:
    void measure(ListItem& item, int itemId) const;
    // The row, measured if it was not yet.
    ListItem& rowAt(int index) const;
    int heightAt(int index) const { return rowAt(index).height; }
    // The row with its rectangle set to where it lies from the top item.
    const ListItem& placed(int index) const;
    // The row's rectangle when it is on the page.
    bool shownRect(int index, ItemRect& rect) const;
    // A row's height if measured, else the estimate: for scroll positions only.
    int guessAt(int index) const;
    int estimate() const;
    // Whether all rows together fit the page; measures rows from the first
    // on only until that is known.
    bool fitsPage();
    // Shows the scroll bar once the rows outgrow the page.
    void settleScrollBar();
    void scrollBarAction(int action);
    void thumbReleased();
    void repaintRows(int fromTop, int toBottom);
    int offsetOf(int index) const;
    // The most the top item can be scrolled within itself.
    int maxInset() const;
    // Scrolls within a tall top item; false when it is already at that end.
    bool scrollInside(int delta);

    ListOwner* owner_;
    int controlId_;
    mutable std::vector<ListItem> items_;
    mutable long long measuredSum_ = 0;  // the heights of the measured rows
    mutable int measuredCount_ = 0;
    int scanned_ = 0;  // rows [0, scanned_) are all measured
    int scrollBarWidth_ = 0;
    int top_ = -1;        // index of the top item, -1 while empty
    int selected_ = -1;   // index of the selected item, -1 for none
    int inset_ = 0;       // pixels of the top item scrolled out above
    int lineStep_ = 0;
    int batch_ = 0;
    bool barDirty_ = false;
    mutable bool rangePosted_ = false;
    struct Place {
        bool valid = false;
        int top = 0;
        int inset = 0;
        int index = 0;
        int y = 0;
    };
    mutable Place place_;  // the last row placed, for walks in order
    QString emptyText_;
};
