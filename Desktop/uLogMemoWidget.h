// The log's memo as a Qt widget: a read-only plain-text view that the log
// fills on the main thread.
#pragma once

#include <QPlainTextEdit>

#include "uLog.h"

class TLogMemoWidget : public QPlainTextEdit, public TLogMemo {
    Q_OBJECT
public:
    explicit TLogMemoWidget(QWidget* Parent = nullptr);
    ~TLogMemoWidget() override;

    int LineCount() override;
    void Clear() override;
    void AddLines(const std::vector<std::string>& Lines) override;
    void ScrollToEnd() override;
    // The memo's lines (tests and callers that read it back).
    std::vector<std::string> Lines() const;
};
