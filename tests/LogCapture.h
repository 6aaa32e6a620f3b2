// Collects what the program log writes while a test runs: every type, each
// line with its type name ("Error     | message").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "uLog.h"

class LogCapture : public TLogMemo {
public:
    LogCapture() : FLog(false, false) {
        FLog.SetLogToFile(false);
        FLog.SetLogTypes(TLogTypes::All());
        FLog.SetLogTheType(true);
        FLog.SetMemo(this);
        FSaved = GlobalLog;
        GlobalLog = &FLog;
    }
    ~LogCapture() override {
        GlobalLog = FSaved;
        FLog.SetMemo(nullptr);
    }
    int LineCount() override { return static_cast<int>(Lines.size()); }
    void Clear() override { Lines.clear(); }
    void AddLines(const std::vector<std::string>& lines) override {
        Lines.insert(Lines.end(), lines.begin(), lines.end());
        if (OnLine)
            for (const auto& l : lines) OnLine(l);
    }
    void ScrollToEnd() override {}
    bool Has(const std::string& text) const { return Count(text) > 0; }
    // How many lines hold the text.
    int Count(const std::string& text) const {
        int n = 0;
        for (const auto& l : Lines)
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string> Lines;
    // Called with each line as it is logged, on the thread that logs it
    // (before that thread goes on): a test acts at a known point of a run.
    std::function<void(const std::string&)> OnLine;

private:
    TLog FLog;
    TLog* FSaved;
};
