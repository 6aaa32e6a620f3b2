// The data module of process and case creation; descends from TmodDataParent
// so every data operation is also available on modData.
#pragma once

#include <memory>

#include "dmDataParent.h"

class TmodData : public TmodDataParent {
public:
    TmodData();
    ~TmodData() override;
};

extern std::unique_ptr<TmodData> modData;
