// The state of a form's controls as the form's logic reads and writes it,
// without a window. A view shows these states and hands a user's changes
// back through the same setters. A setter runs the change handler the form
// attached when the value changes, whether a user or code sets it, so the
// screen rules hold after every change.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SysUtils.h"
#include "Utf8.h"

enum TControlColor { clWindowText, clRed };

struct TControlState {
    bool Enabled = true;
    bool Visible = true;
};

// Labels, buttons, group boxes and pages: a caption (and a colour for labels).
struct TCaptionState : TControlState {
    std::string Caption;
    TControlColor Color = clWindowText;
};

class TEditState : public TControlState {
public:
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value) {
        std::string v = UpperCase ? utf8::ToUpper(Value) : Value;
        if (v == FText) return;
        FText = std::move(v);
        if (OnChange) OnChange();
    }
    int MaxLength = 0;       // code points a user may type (for a view); 0: no limit
    bool UpperCase = false;  // the text is kept in upper case
    std::function<void()> OnChange;

private:
    std::string FText;
};

class TCheckBoxState : public TControlState {
public:
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value) {
        if (Value == FChecked) return;
        FChecked = Value;
        if (OnClick) OnClick();
    }
    std::string Caption;
    std::function<void()> OnClick;

private:
    bool FChecked = false;
};

// One of a group of radio buttons: checking it unchecks the others of its
// group (without their handlers) and then runs its own handler.
class TRadioButtonState : public TControlState {
public:
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value) {
        if (Value == FChecked) return;
        FChecked = Value;
        if (Value)
            for (TRadioButtonState* other : Group)
                if (other != this) other->FChecked = false;
        if (OnClick) OnClick();
    }
    std::string Caption;
    std::vector<TRadioButtonState*> Group;
    std::function<void()> OnClick;

private:
    bool FChecked = false;
};

class TRadioGroupState : public TControlState {
public:
    std::vector<std::string> Items;
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Value) {
        if (Value == FItemIndex) return;
        FItemIndex = Value;
        if (OnClick) OnClick();
    }
    std::string Caption;
    std::function<void()> OnClick;

private:
    int FItemIndex = -1;
};

// A combo box: items, each with the number it carries (-1 none), a chosen
// item and a text. A drop-down list's text is always its chosen item; an
// editable one's text is what was typed, and typing a text that is not the
// chosen item leaves no item chosen. Items are found as a combo box finds
// them: the whole text, without letter case.
class TComboBoxState : public TControlState {
public:
    explicit TComboBoxState(bool AEditable = false) : Editable(AEditable) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& Item(int Index) const { return FItems.at(static_cast<size_t>(Index)).first; }
    int Number(int Index) const { return FItems.at(static_cast<size_t>(Index)).second; }
    std::vector<std::string> Items() const {
        std::vector<std::string> r;
        for (const auto& i : FItems) r.push_back(i.first);
        return r;
    }
    int IndexOf(const std::string& Text) const {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (AnsiSameText(FItems[i].first, Text)) return static_cast<int>(i);
        return -1;
    }
    // Items only; the choice and the text stay (as a combo box's Items.Add).
    void Add(const std::string& Text, int Number = -1) { FItems.emplace_back(Text, Number); }
    void Insert(int Index, const std::string& Text, int Number = -1) {
        FItems.insert(FItems.begin() + Index, {Text, Number});
        if (FItemIndex >= Index) ++FItemIndex;
    }
    // Items, choice and text gone.
    void Clear() {
        FItems.clear();
        SetChoice(-1, std::string());
    }

    int ItemIndex() const { return FItemIndex; }
    // -1 or an index outside the items: nothing chosen, text empty.
    void SetItemIndex(int Value) {
        if (Value < 0 || Value >= Count()) Value = -1;
        SetChoice(Value, Value < 0 ? std::string() : FItems[static_cast<size_t>(Value)].first);
    }
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value) {
        if (!Editable) {
            SetItemIndex(IndexOf(Value));
            return;
        }
        const bool stillChosen = FItemIndex >= 0 && FItems[static_cast<size_t>(FItemIndex)].first == Value;
        SetChoice(stillChosen ? FItemIndex : -1, Value);
    }
    // The number of the chosen item; -1 when none is chosen.
    int ChosenNumber() const { return FItemIndex < 0 ? -1 : Number(FItemIndex); }

    const bool Editable;
    std::function<void()> OnChange;

private:
    void SetChoice(int Index, std::string Text) {
        if (Index == FItemIndex && Text == FText) return;
        FItemIndex = Index;
        FText = std::move(Text);
        if (OnChange) OnChange();
    }

    std::vector<std::pair<std::string, int>> FItems;
    int FItemIndex = -1;
    std::string FText;
};

// Date and time pickers: the date-time value (a time picker uses the fraction).
class TDateTimeState : public TControlState {
public:
    TDateTime Value() const { return FValue; }
    void SetValue(TDateTime AValue) {
        if (AValue == FValue) return;
        FValue = AValue;
        if (OnChange) OnChange();
    }
    TDateTime MinDate = 0;  // for a view: the earliest date a user may pick; 0 none
    std::function<void()> OnChange;

private:
    TDateTime FValue = 0;
};

struct TPageControlState : TControlState {
    int ActivePageIndex = 0;
};
