// The person-registry module. For now it carries only its service-mode
// switch, which the intake core turns on at start-up; the registry work
// joins it with the person-registry coupling.
#pragma once

#include <atomic>
#include <memory>

class TmodStUFbgKoppeling {
public:
    bool ServiceMode() const { return FServiceMode; }
    void SetServiceMode(bool Value) { FServiceMode = Value; }

private:
    std::atomic<bool> FServiceMode{false};
};

extern std::unique_ptr<TmodStUFbgKoppeling> modStUFbgKoppeling;
