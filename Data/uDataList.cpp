/*
 * Keeps each line as a TDataListItem in a vector; every indexed access goes through operator[],
 * which throws EListError outside 0..Count()-1.
 */
#include "uDataList.h"

#include "SysUtils.h"

void TDataList::Add(std::string Text) { FItems.push_back({std::move(Text), std::nullopt, nullptr}); }

void TDataList::AddWithID(std::string Text, int ID) { FItems.push_back({std::move(Text), ID, nullptr}); }

void TDataList::AddWithKeyValue(std::string Text, std::unique_ptr<TKeyValue> KeyValue) {
    FItems.push_back({std::move(Text), std::nullopt, std::move(KeyValue)});
}

void TDataList::Delete(int Index) {
    (void)(*this)[Index];  // range check
    // The lookup above throws first, so a bad index never reaches erase.
    FItems.erase(FItems.begin() + Index);
}

const TDataListItem& TDataList::operator[](int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FItems[static_cast<size_t>(Index)];
}

// A line whose attached number is itself -1 gives the same answer as a line without one.
int TDataList::IDs(int Index) const { return (*this)[Index].ID.value_or(-1); }

int TDataList::IndexOf(const std::string& Text) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].Text == Text) return i;
    return -1;
}

int TDataList::IndexOfID(int ID) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<size_t>(i)].ID == ID) return i;
    return -1;
}

std::vector<std::string> TDataList::Texts() const {
    std::vector<std::string> r;
    r.reserve(FItems.size());
    for (const auto& it : FItems) r.push_back(it.Text);
    return r;
}
