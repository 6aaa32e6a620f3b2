// Helpers shared by the source files of the application form.
#pragma once

#include "dmData.h"
#include "uKormDatabase.h"

namespace aanvraag {

inline TKormDatabase& Db() {
    KormAssert(MainDatabase != nullptr, "MainDatabase bestaat niet.");
    return *MainDatabase;
}

// The data module the form works with (session state included).
inline TmodData& Data() {
    KormAssert(modData != nullptr, "modData bestaat niet.");
    return *modData;
}

// The lowest value of the first column (Default when none): where a
// statement without ORDER BY takes its first row, the same on every backend.
inline int LaagsteEersteKolom(TDataSet& q, int Default) {
    bool gevonden = false;
    int laagste = Default;
    for (q.First(); !q.Eof(); q.Next()) {
        if (q.Fields(0).IsNull()) continue;
        const int v = q.Fields(0).AsInteger();
        if (!gevonden || v < laagste) laagste = v;
        gevonden = true;
    }
    return laagste;
}

}  // namespace aanvraag
