#include "dmStUFbgKoppeling.h"

std::unique_ptr<TmodStUFbgKoppeling> modStUFbgKoppeling;
