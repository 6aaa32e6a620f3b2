// What one unit of work may hold on the heap beyond what was there when it
// began, counted by the C library (the blocks in use, of every thread) and
// not predicted: the processing of a stored message is held so to the
// claim that the memory budget admitted for the message, whatever the
// lengths of its values. It is checked where a long text is about to be
// copied or has just been (a formatted text, a statement, a text read from
// a document, a copied document): one that passes the allowance raises
// EHeapExceeded instead, and what the work built is given back as it
// unwinds. Short texts are not checked: a check costs more than they hold.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "SysUtils.h"

class EHeapExceeded : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EHeapExceeded"; }
};

class THeapGuard {
public:
    // A text of this size or more is checked.
    static constexpr size_t cLongText = 64 * 1024;

    // Allowance: what the work may hold beyond the heap in use now; asked
    // at each check, so that it may follow a budget. Holds this thread
    // while the guard lives.
    explicit THeapGuard(std::function<size_t()> Allowance);
    ~THeapGuard();
    THeapGuard(const THeapGuard&) = delete;
    THeapGuard& operator=(const THeapGuard&) = delete;

    // Raises EHeapExceeded when the heap in use with About bytes more
    // would hold more than the allowance of this thread's guard; nothing
    // without a guard, or for About and Copied both below cLongText.
    // About: what is about to be copied; Copied: what has just been.
    static void Check(size_t About, size_t Copied = 0);

    // What the first check that failed under this thread's guard said
    // ('' when none did): a step that went on without its text must not
    // leave the work half done.
    static std::string Exceeded();

private:
    // The C library's blocks in use, of every thread.
    static size_t HeapInUse();

    std::function<size_t()> FAllowance;
    size_t FBase;
    THeapGuard* FOuter;
    std::string FExceeded;
};
