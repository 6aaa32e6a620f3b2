/*
 * Holds the picker's rules as plain functions: Prepare derives the layout of one Select, ResultOf
 * maps list events to a closing result, and Outcome turns the state at closing into the caller's
 * ItemIndex and SelectedItem.
 */
#include "uQVSelectFromListLogic.h"

#include "SysUtils.h"

TSelectFromListLogic::TLayout TSelectFromListLogic::Prepare(const std::string& MessageText,
                                                            bool WithControlBar, int ItemIndex,
                                                            int ItemCount) {
    TLayout L;
    L.ShowMessage = !Trim(MessageText).empty();
    L.ShowControlBar = WithControlBar;
    if (WithControlBar) SingleClick = false;
    // For example, ItemIndex 5 with 3 items selects item 0, and with 0 items nothing is selected
    // (-1).
    if (ItemIndex >= 0 && ItemIndex < ItemCount)
        L.ItemIndex = ItemIndex;
    else
        L.ItemIndex = ItemCount > 0 ? 0 : -1;
    return L;
}

TModalResult TSelectFromListLogic::ResultOf(TSelectListEvent Event) const {
    switch (Event) {
        case sleDoubleClick:
        case sleEnter:
            return mrOk;
        case sleEscape:
            return mrCancel;
        case sleMouseUp:
            return SingleClick ? mrOk : mrNone;
    }
    return mrNone;
}

void TSelectFromListLogic::Outcome(TModalResult Result, int Selected, const std::vector<std::string>& Items,
                                   int& ItemIndex, std::string& SelectedItem) {
    // The outputs are cleared first, so a non-OK close or an out-of-range Selected leaves -1 and
    // empty text.
    ItemIndex = -1;
    SelectedItem.clear();
    if (Result == mrOk && Selected >= 0 && Selected < static_cast<int>(Items.size())) {
        ItemIndex = Selected;
        SelectedItem = Items[static_cast<size_t>(Selected)];
    }
}
