// DataSet: what the TV and cinema data objects share: the day table, the
// search state, the logo strip and the state of the views that show them.
#pragma once

#include "logopak/logostrip.h"
#include "settings/ownedtext.h"

#include <memory>

// State a view keeps inside the data object it shows; the data object owns it
// without knowing what it is.
class ViewState {
public:
    virtual ~ViewState() = default;
};

class DataSet {
public:
    static constexpr int kMaxDays = 40;

    DataSet() = default;
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;
    virtual ~DataSet() = default;

    // Keeps a copy of the text (none leaves no search text).
    void setSearchText(const char16_t* text) { searchText.set(text); }
    void clearSearchText() { searchText.free(); }

    double days[kMaxDays] = {};
    int dayCount = 0;
    int searchActive = 0;
    LogoStrip logoStrip;
    OwnedText searchText;

    // The header bar and the list state of the view that shows this data.
    std::unique_ptr<ViewState> headerBar;
    std::unique_ptr<ViewState> listView;
};
