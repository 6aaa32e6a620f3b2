/*
 * Implements TIntegerList over a std::vector<int>. Every indexed access first passes CheckIndex,
 * which throws EListError rather than touching memory out of range.
 */
#include "QVIntlist.h"

#include <algorithm>

#include "SysUtils.h"

// Limit is exclusive: Count for reads, writes and Delete, and Count + 1 for Insert. So index 3 in
// a 3-item list fails a read but appends on insert.
void TIntegerList::CheckIndex(int Index, int Limit) const {
    if (Index < 0 || Index >= Limit)
        throw EListError(Format("List index out of bounds (%d)", Index));
}

void TIntegerList::Delete(int Index) {
    CheckIndex(Index, Count());
    FItems.erase(FItems.begin() + Index);
}

int TIntegerList::Add(int AInteger) {
    FItems.push_back(AInteger);
    return Count() - 1;
}

int TIntegerList::First() const {
    if (FItems.empty()) throw EListError("First failed: No values in list");
    return FItems.front();
}

int TIntegerList::Last() const {
    if (FItems.empty()) throw EListError("Last failed: No values in list");
    return FItems.back();
}

int TIntegerList::IndexOf(int AInteger) const {
    auto it = std::find(FItems.begin(), FItems.end(), AInteger);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TIntegerList::Insert(int Index, int AInteger) {
    CheckIndex(Index, Count() + 1);  // inserting at Count appends
    FItems.insert(FItems.begin() + Index, AInteger);
}

// Only the first match goes: with {5, 7, 5}, Remove(5) returns 0 and leaves {7, 5}.
int TIntegerList::Remove(int AInteger) {
    const int i = IndexOf(AInteger);
    if (i >= 0) FItems.erase(FItems.begin() + i);
    return i;
}

int TIntegerList::GetInteger(int Index) const {
    CheckIndex(Index, Count());
    return FItems[static_cast<size_t>(Index)];
}

void TIntegerList::SetInteger(int Index, int AInteger) {
    CheckIndex(Index, Count());
    FItems[static_cast<size_t>(Index)] = AInteger;
}
