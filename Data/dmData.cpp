#include "dmData.h"

std::unique_ptr<TmodData> modData;

TmodData::TmodData() { SetLastSelectedDirectory(""); }

TmodData::~TmodData() = default;
