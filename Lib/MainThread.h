// Hand-over of work to the main thread through QtCore's event loop (the
// platform's synchronised and queued calls).
#pragma once

#include <functional>

namespace mainthread {

// True on the thread that created the application object (or, before there
// is one, on the thread that first asked).
bool IsMainThread();
// True while an application object exists and is not shutting down.
bool ApplicationRunning();
// Runs fn on the main thread after the current event; returns at once.
// Without a running application the call is dropped and false is returned.
bool Queue(std::function<void()> fn);
// Runs fn on the main thread and waits for it (runs it at once when called
// on the main thread). Without a running application nothing runs and
// false is returned.
bool Synchronize(std::function<void()> fn);
// Marks the application as shutting down: later hand-overs are dropped.
void SetShuttingDown(bool value);

}  // namespace mainthread
