#include "dmData.h"

std::unique_ptr<TmodData> modData;

TmodData::TmodData() {
    SetLastSelectedDirectory("");
    FDefaultBedrijfUitgeklapt = true;
}

TmodData::~TmodData() = default;
