// The one list type that data operations fill: a line of text, optionally
// with a number (an id) or a TKeyValue attached. The list owns what is
// attached to its lines; the caller owns the list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uKeyValue.h"

struct TDataListItem {
    std::string Text;
    std::optional<int> ID;                 // the number attached to the line, if any
    std::unique_ptr<TKeyValue> KeyValue;   // the key-value attached to the line, if any
};

class TDataList {
public:
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    bool Empty() const { return FItems.empty(); }

    // A line without anything attached ("12=Noord" lines, an empty first line).
    void Add(std::string Text);
    void AddWithID(std::string Text, int ID);
    void AddWithKeyValue(std::string Text, std::unique_ptr<TKeyValue> KeyValue);
    // Removes the line and what is attached to it; EListError when out of range.
    void Delete(int Index);

    const TDataListItem& operator[](int Index) const;  // EListError when out of range
    const std::string& Strings(int Index) const { return (*this)[Index].Text; }
    // The attached number; -1 when the line has none.
    int IDs(int Index) const;
    // The attached key-value; nullptr when the line has none.
    const TKeyValue* KeyValues(int Index) const { return (*this)[Index].KeyValue.get(); }
    // Index of the first line with this text, -1 when none.
    int IndexOf(const std::string& Text) const;
    // Index of the first line with this number attached, -1 when none.
    int IndexOfID(int ID) const;
    std::vector<std::string> Texts() const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TDataListItem> FItems;
};
