// The desktop program's modules and forms, made in the established order and
// freed in reverse, and the ways the program ends besides its window:
// - SIGTERM, SIGINT and SIGHUP close the window (a normal exit);
// - a lost display: Qt's X11 platform ends the program with exit(1) from
//   inside the event loop. The end that closing the window does (listener
//   stopped, core finalised) then runs inside that exit(), before any static
//   that the listener's connections or the core's globals use is freed, and
//   the GUI-free modules are freed in reverse order there; the windows are
//   left alone, as nothing may reach the display any more.
// One at a time.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class TStopSignals;

// The log line of a lost display.
inline constexpr const char* cDisplayLostLine = "The display was lost: the program ends as when its window is closed";

class TDesktopProgram {
public:
    TDesktopProgram();
    ~TDesktopProgram();
    TDesktopProgram(const TDesktopProgram&) = delete;
    TDesktopProgram& operator=(const TDesktopProgram&) = delete;

    // The end inside exit(); once. For the exit handler.
    void EndInExit();

private:
    template <typename T, typename... A>
    void Make(T*& Global, A&&... Args);
    template <typename T, typename... A>
    void Make(std::unique_ptr<T>& Global, A&&... Args);
    void EndCore();

    struct TOwned {
        std::function<void()> Free;
        bool Window;
    };
    std::vector<TOwned> FOwned;  // in the order made
    std::unique_ptr<TStopSignals> FSignals;
    bool FEnded = false;
};
