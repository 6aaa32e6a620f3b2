// Collects what the program log writes while a test runs.
#pragma once

#include <string>
#include <vector>

#include "uLog.h"

class LogCapture : public TLogMemo {
public:
    LogCapture() : FLog(false, false) {
        FLog.SetLogToFile(false);
        FLog.SetLogTypes(TLogTypes::All());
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
    }
    void ScrollToEnd() override {}
    bool Has(const std::string& text) const {
        for (const auto& l : Lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> Lines;

private:
    TLog FLog;
    TLog* FSaved;
};
