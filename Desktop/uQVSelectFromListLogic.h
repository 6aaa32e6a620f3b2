// The selection rules of the list picker, without the window.
#pragma once

#include <string>
#include <vector>

#include "uDataNotifier.h"  // TModalResult

// What happens in the picker's list.
enum TSelectListEvent { sleDoubleClick, sleEscape, sleEnter, sleMouseUp };

class TSelectFromListLogic {
public:
    // True after creation; false for good once the picker has been used with
    // its OK/Cancel bar.
    bool SingleClick = true;

    // How one Select shows the form.
    struct TLayout {
        bool ShowMessage = false;
        bool ShowControlBar = false;
        int ItemIndex = -1;  // the item selected when the form opens
    };
    // Step 1 and 2 of Select: the message only when it holds more than blanks,
    // the bar only on request (which ends single-click picking), and the
    // requested item, or the first when that selects nothing.
    TLayout Prepare(const std::string& MessageText, bool WithControlBar, int ItemIndex, int ItemCount);

    // The result an event in the list closes the form with; mrNone keeps it open.
    TModalResult ResultOf(TSelectListEvent Event) const;

    // Step 3: ItemIndex and SelectedItem after the form closed with Result
    // while item Selected (-1: none) of Items was selected.
    static void Outcome(TModalResult Result, int Selected, const std::vector<std::string>& Items,
                        int& ItemIndex, std::string& SelectedItem);
};
