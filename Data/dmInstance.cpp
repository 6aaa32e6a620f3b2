/*
 * Defines the global session object; each instance builds its own version block.
 */
#include "dmInstance.h"

std::unique_ptr<TmodInstance> modInstance;

TmodInstance::TmodInstance() : FQVVersionInfo(std::make_unique<TQVVersionInfo>()) {}

TmodInstance::~TmodInstance() = default;
