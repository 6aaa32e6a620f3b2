/*
 * Hands functors to the thread owning the QCoreApplication object through Qt's event loop, either
 * queued or blocking. An atomic shutdown flag joins Qt's own closing-down check, so hand-overs
 * stop once shutdown begins.
 */
#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>

namespace mainthread {

namespace {
std::atomic<bool> gShuttingDown{false};
}

bool IsMainThread() {
    auto* app = QCoreApplication::instance();
    if (!app) return true;
    return QThread::currentThread() == app->thread();
}

bool ApplicationRunning() {
    return QCoreApplication::instance() != nullptr && !gShuttingDown.load() &&
           !QCoreApplication::closingDown();
}

void SetShuttingDown(bool value) { gShuttingDown.store(value); }

bool Queue(std::function<void()> fn) {
    if (!ApplicationRunning()) return false;
    return QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn),
                                     Qt::QueuedConnection);
}

bool Synchronize(std::function<void()> fn) {
    if (!ApplicationRunning()) return false;
    // Called from the main thread, the functor runs directly, because a blocking queued call into
    // the thread's own event loop would wait on itself.
    if (IsMainThread()) {
        fn();
        return true;
    }
    return QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn),
                                     Qt::BlockingQueuedConnection);
}

}  // namespace mainthread
